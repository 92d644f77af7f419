#pragma once

#include "tests/fakes/ManualSimClock.h"
#include "sim/SimulatedRadio.h"
#include "sim/SimulatedWorld.h"
#include "tests/fakes/ManualTickTimer.h"

#include <QCoreApplication>

#include <cstdint>
#include <functional>
#include <utility>

// Steps a run over the simulated world on a manual clock: 100 ms at a time the emulated radio and the world
// move on and the events they cause are handled, and on every 1.5 s beat the supervisor's tick timer fires.
class ManualRunLoop
{
public:
    // world: the run's simulated world, looked up at each step. timer: where the run's tick timer is put
    // once the run makes it. afterStep: called after each step's events, before the beat's tick.
    // handleEvents: how the events are handled (by default drain()).
    ManualRunLoop(ManualSimClock &clock, std::function<SimulatedWorld *()> world,
                  ManualTickTimer *const &timer, std::function<void()> afterStep = {},
                  std::function<void()> handleEvents = &ManualRunLoop::drain)
        : m_clock(clock), m_world(std::move(world)), m_timer(timer), m_afterStep(std::move(afterStep)),
          m_handleEvents(std::move(handleEvents))
    {
    }

    // Handles the events posted so far, a few rounds deep, without waiting for any.
    static void drain()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    void runFor(std::int64_t ms)
    {
        for (std::int64_t t = 0; t < ms; t += kStepMs) {
            m_clock.advance(kStepMs);
            m_world()->simulatedRadio().process();
            m_world()->poll();
            m_handleEvents();
            if (m_afterStep) {
                m_afterStep();
            }
            if (m_clock.nowMs() % kTickMs == 0 && m_timer && m_timer->running) {
                m_timer->fire();
                m_handleEvents();
            }
        }
    }

    // Runs until pred holds or limitMs have passed; whether it holds.
    template <class Pred> bool runUntil(Pred pred, std::int64_t limitMs)
    {
        for (std::int64_t t = 0; t < limitMs && !pred(); t += kStepMs) {
            runFor(kStepMs);
        }
        return pred();
    }

private:
    static constexpr std::int64_t kStepMs = 100;
    static constexpr std::int64_t kTickMs = 1500;

    ManualSimClock &m_clock;
    std::function<SimulatedWorld *()> m_world;
    ManualTickTimer *const &m_timer;
    std::function<void()> m_afterStep;
    std::function<void()> m_handleEvents;
};
