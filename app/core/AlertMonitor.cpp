/*
 * Turns successive observations into alert notices, at most one per alert in each call. observe()
 * first updates the conditions that need memory (lost, hot water, silence), then combines them
 * with the current readings and the user's switches. Each alert keeps two states apart: active,
 * whether it holds now, and told, what the user last heard.
 */
#include "app/core/AlertMonitor.h"

AlertMonitor::AlertMonitor(Clock clock) : m_clock(std::move(clock)) {}

std::vector<AlertMonitor::Notice> AlertMonitor::observe(const Observation &observation,
                                                        const Switches &switches)
{
    const std::int64_t now = m_clock();
    updateLost(observation, now);
    updateWater(observation, switches);
    updateSilence(observation, now);

    std::array<bool, kAlerts.size()> raw{};
    raw[alertIndex(Alert::UnitLost)] = m_lost;
    raw[alertIndex(Alert::NoCpuReading)] = observation.fullCooling;
    raw[alertIndex(Alert::Condensation)] = observation.condensationRisk;
    raw[alertIndex(Alert::WaterHot)] = m_waterHot;
    raw[alertIndex(Alert::UnitSilent)] = int(m_dropTimes.size()) >= kSilenceDrops;
    raw[alertIndex(Alert::WriteErrors)] = observation.writeFailedLinks >= kWriteFailedLinks;

    std::vector<Notice> notices;
    const auto tell = [&notices, now](Condition &condition, Alert alert, bool raised) {
        notices.push_back({alert, raised});
        condition.told = raised;
        condition.lastNotice = now;
        condition.noticed = true;
    };
    for (const Alert alert : kAlerts) {
        Condition &condition = m_conditions[alertIndex(alert)];
        const bool on = switches.on(alert);
        condition.active = on && raw[alertIndex(alert)];
        if (condition.active) {
            // An episode that begins within a minute of the last notice is told once the minute is over, if
            // it still lasts.
            if (!condition.told && gapElapsed(condition, now)) {
                tell(condition, alert, true);
            }
            continue;
        }
        if (!condition.told) {
            continue;
        }
        // Other alerts, and any alert switched off, end without a notice. lastNotice stays, so a
        // quick return still waits out the gap.
        if (alert != Alert::UnitLost || !on) {
            condition.told = false;
            continue;
        }
        // The user was told the unit is lost: they hear when it is back, but not when it was taken out of
        // our hands (standby, automatic connection off). Gone again before the back notice could go out,
        // it stays lost for them.
        if (observation.connected) {
            // When it is too early for the back notice, told stays set and a later call tries
            // again.
            if (gapElapsed(condition, now)) {
                tell(condition, alert, false);
            }
        } else if (!observation.unitExpected) {
            condition.told = false;
        }
    }
    return notices;
}

std::vector<Alert> AlertMonitor::activeAlerts() const
{
    std::vector<Alert> alerts;
    for (const Alert alert : kAlerts) {
        if (active(alert)) {
            alerts.push_back(alert);
        }
    }
    return alerts;
}

bool AlertMonitor::gapElapsed(const Condition &condition, std::int64_t now) const
{
    // noticed marks that lastNotice holds a real time, so the first notice never waits.
    return !condition.noticed || now - condition.lastNotice >= kMinGapMs;
}

void AlertMonitor::updateLost(const Observation &observation, std::int64_t now)
{
    if (observation.connected) {
        m_seenConnected = true;
        m_missingSince.reset();
        m_lost = false;
        return;
    }
    // A unit not yet seen connected cannot be lost, and one that is not expected does not count as
    // missing.
    if (!observation.unitExpected || !m_seenConnected) {
        m_missingSince.reset();
        m_lost = false;
        return;
    }
    if (!m_missingSince) {
        // The loss is timed from the first observation without the unit; later ones keep that
        // start.
        m_missingSince = now;
    }
    m_lost = now - *m_missingSince >= kLostMs;
}

void AlertMonitor::updateWater(const Observation &observation, const Switches &switches)
{
    if (!observation.waterTemperature) {
        m_waterHot = false;
        return;
    }
    const double water = *observation.waterTemperature;
    // Between the two limits the state stays as it was, so a reading wavering at the threshold
    // does not flip it. With a threshold of 40 and a hysteresis of 2, for instance, 40.5 raises
    // it, 39 keeps it and 38 clears it.
    if (water > switches.waterThreshold) {
        m_waterHot = true;
    } else if (water <= switches.waterThreshold - kWaterHysteresis) {
        m_waterHot = false;
    }
}

void AlertMonitor::updateSilence(const Observation &observation, std::int64_t now)
{
    // A count below the one already booked becomes the new baseline; otherwise new drops would go
    // unnoticed until it caught up.
    if (observation.silenceDrops < m_silenceDrops) {
        m_silenceDrops = observation.silenceDrops;
    }
    for (; m_silenceDrops < observation.silenceDrops; ++m_silenceDrops) {
        m_dropTimes.push_back(now);
    }
    // Entries are in time order, so checking the front is enough; one exactly kSilenceWindowMs old
    // still counts.
    while (!m_dropTimes.empty() && now - m_dropTimes.front() > kSilenceWindowMs) {
        m_dropTimes.pop_front();
    }
}
