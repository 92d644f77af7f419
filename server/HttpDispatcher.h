#pragma once

#include "server/HttpHandler.h"
#include "server/HttpServer.h"

#include <microhttpd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

namespace server
{

class ConnectionWatchdog;
class ServiceLog;
class WorkerPool;

// Takes each request from the event loop to its reply: the header and body limits, the handler's routes,
// the hand-over of complete requests to the worker pool (the connection is suspended meanwhile) and one log
// line when the request ends. Internal to HttpServer, which registers the callbacks.
class HttpDispatcher
{
public:
    HttpDispatcher(HttpServerOptions options, HttpHandler &handler, const ServiceLog &log,
                   ConnectionWatchdog &watchdog);
    ~HttpDispatcher();
    HttpDispatcher(const HttpDispatcher &) = delete;
    HttpDispatcher &operator=(const HttpDispatcher &) = delete;

    // libmicrohttpd's request and completion callbacks; cls is the dispatcher.
    static MHD_Result onRequest(void *cls, MHD_Connection *connection, const char *url, const char *method,
                                const char *version, const char *uploadData, std::size_t *uploadSize,
                                void **requestContext);
    static void onCompleted(void *cls, MHD_Connection *connection, void **requestContext,
                            MHD_RequestTerminationCode code);

    // For stop(), once no new connections come: waits at most grace for the workers, answers for those that
    // did not come back and lets the replies go out. False when some request was given up.
    bool drain(std::chrono::milliseconds grace);
    // Ends the worker threads. After a drain that gave requests up, the dispatcher must outlive the workers
    // still inside a call.
    void finishWorkers();

private:
    struct Exchange;

    MHD_Result firstCall(MHD_Connection *connection, Exchange &exchange, const char *url, const char *method,
                         const char *version);
    // A reply before the body is read: its body is then not wanted.
    MHD_Result answerNow(MHD_Connection *connection, Exchange &exchange, HttpResponse response);
    MHD_Result queue(MHD_Connection *connection, Exchange &exchange, HttpResponse &response);
    void handOver(MHD_Connection *connection, const std::shared_ptr<Exchange> &exchange);
    void answerSuspended(MHD_Connection *connection, Exchange &exchange, HttpResponse response);

    const HttpServerOptions m_options;
    HttpHandler &m_handler;
    const ServiceLog &m_log;
    ConnectionWatchdog &m_watchdog;
    std::unique_ptr<WorkerPool> m_workers;

    // Suspended connections and their requests, so that stop() can answer for a worker that hangs.
    std::mutex m_suspendMutex;
    std::map<MHD_Connection *, std::shared_ptr<Exchange>> m_suspended;
    bool m_closing = false; // drain() answered for the suspended ones: no connection is suspended again
    std::atomic<int> m_inFlight{0};
};

} // namespace server
