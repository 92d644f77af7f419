#pragma once

#include <microhttpd.h>

#include <string>

// libmicrohttpd, loaded when the metrics server first listens rather than at program start. Linked directly
// it brings GnuTLS and its chain (about 2.5 MiB resident) into every run, although only --metrics-listen
// serves HTTP, and only plain HTTP.
//
// Each member is the library's function of the same name.
struct MicroHttpd {
    decltype(&MHD_start_daemon) start_daemon = nullptr;
    decltype(&MHD_stop_daemon) stop_daemon = nullptr;
    decltype(&MHD_get_daemon_info) get_daemon_info = nullptr;
    decltype(&MHD_get_connection_info) get_connection_info = nullptr;
    decltype(&MHD_create_response_from_buffer) create_response_from_buffer = nullptr;
    decltype(&MHD_add_response_header) add_response_header = nullptr;
    decltype(&MHD_queue_response) queue_response = nullptr;
    decltype(&MHD_destroy_response) destroy_response = nullptr;

    // The library, loaded on the first call and kept for the life of the process; null (with the reason in
    // `error`) when it or one of its functions cannot be found.
    static const MicroHttpd *load(std::string *error = nullptr);
};
