// A stand-in for NVIDIA's management library, loaded by the tests in its place: it exports the entry points
// the GPU reader uses, answers with the temperatures a test sets, and counts what it was asked.
#include <vector>

namespace
{
std::vector<unsigned int> g_temperatures;
int g_inits = 0;
int g_openSessions = 0;
int g_temperatureQueries = 0;
bool g_failInit = false;
} // namespace

extern "C" {

// What the tests call (found with dlsym in the same loaded copy).
__attribute__((visibility("default"))) void fakeNvmlSetTemperatures(const unsigned int *values, int count)
{
    g_temperatures.assign(values, values + count);
}
__attribute__((visibility("default"))) void fakeNvmlSetFailInit(bool fail)
{
    g_failInit = fail;
}
__attribute__((visibility("default"))) int fakeNvmlInits()
{
    return g_inits;
}
__attribute__((visibility("default"))) int fakeNvmlOpenSessions()
{
    return g_openSessions;
}
__attribute__((visibility("default"))) int fakeNvmlTemperatureQueries()
{
    return g_temperatureQueries;
}
__attribute__((visibility("default"))) void fakeNvmlReset()
{
    g_temperatures.clear();
    g_inits = g_openSessions = g_temperatureQueries = 0;
    g_failInit = false;
}

// The library's own entry points.
__attribute__((visibility("default"))) int nvmlInit_v2()
{
    if (g_failInit)
        return 9; // driver not loaded
    ++g_inits;
    ++g_openSessions;
    return 0;
}
__attribute__((visibility("default"))) int nvmlShutdown()
{
    --g_openSessions;
    return 0;
}
__attribute__((visibility("default"))) int nvmlDeviceGetCount_v2(unsigned int *count)
{
    if (g_openSessions <= 0)
        return 1; // not initialised
    *count = static_cast<unsigned int>(g_temperatures.size());
    return 0;
}
__attribute__((visibility("default"))) int nvmlDeviceGetHandleByIndex_v2(unsigned int index, void **device)
{
    if (g_openSessions <= 0 || index >= g_temperatures.size())
        return 2;
    *device = &g_temperatures[index];
    return 0;
}
__attribute__((visibility("default"))) int nvmlDeviceGetTemperature(void *device, int sensor, unsigned int *celsius)
{
    ++g_temperatureQueries;
    if (g_openSessions <= 0 || sensor != 0 || !device)
        return 2;
    *celsius = *static_cast<unsigned int *>(device);
    return 0;
}
}
