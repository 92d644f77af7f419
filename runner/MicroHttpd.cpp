#include "runner/MicroHttpd.h"

#include <QLibrary>

namespace
{

struct Loaded {
    MicroHttpd functions;
    std::string error;
    bool ok = false;
};

template <typename F> bool resolve(QLibrary &library, const char *name, F &out)
{
    out = reinterpret_cast<F>(library.resolve(name));
    return out != nullptr;
}

Loaded loadOnce()
{
    Loaded loaded;
    // The file name the build linked against (ZELVORA_MICROHTTPD_LIBRARY: "libmicrohttpd.so.12" and the
    // like), so a library with another interface version is never picked up.
    QLibrary library(QStringLiteral(ZELVORA_MICROHTTPD_LIBRARY));
    if (!library.load()) {
        loaded.error = library.errorString().toStdString();
        return loaded;
    }
    MicroHttpd &f = loaded.functions;
    const char *missing = nullptr;
    const auto need = [&](const char *name, auto &out) {
        if (!missing && !resolve(library, name, out)) {
            missing = name;
        }
    };
    need("MHD_start_daemon", f.start_daemon);
    need("MHD_stop_daemon", f.stop_daemon);
    need("MHD_get_daemon_info", f.get_daemon_info);
    need("MHD_get_connection_info", f.get_connection_info);
    need("MHD_create_response_from_buffer", f.create_response_from_buffer);
    need("MHD_add_response_header", f.add_response_header);
    need("MHD_queue_response", f.queue_response);
    need("MHD_destroy_response", f.destroy_response);
    if (missing) {
        loaded.error = std::string(ZELVORA_MICROHTTPD_LIBRARY) + " has no " + missing;
        library.unload();
        return loaded;
    }
    // Never unloaded: a daemon's thread may run the library's code until the process ends.
    loaded.ok = true;
    return loaded;
}

} // namespace

const MicroHttpd *MicroHttpd::load(std::string *error)
{
    static const Loaded loaded = loadOnce();
    if (!loaded.ok && error) {
        *error = loaded.error;
    }
    return loaded.ok ? &loaded.functions : nullptr;
}
