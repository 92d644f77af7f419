#pragma once

#include <cstdint>

// A small seeded generator (splitmix64) whose sequence is the same on every platform and standard library,
// so a simulation run can be replayed from its seed.
class SimRandom
{
public:
    explicit SimRandom(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // Uniform in [low, high).
    double between(double low, double high) { return low + (high - low) * unit(); }

    // Uniform integer in [low, high]; high >= low.
    int integer(int low, int high)
    {
        const auto span = static_cast<std::uint64_t>(high - low) + 1;
        return low + static_cast<int>(next() % span);
    }

    // A value that depends only on the seed and the key, for noise that must not depend on call order.
    static double hashUnit(std::uint64_t seed, std::uint64_t key)
    {
        SimRandom r(seed ^ (key * 0xd6e8feb86659fd93ULL));
        return r.unit();
    }

private:
    std::uint64_t m_state;
};
