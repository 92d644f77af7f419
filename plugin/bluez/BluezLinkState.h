#pragma once

#include <string>

// Where one BlueZ link is in its life, and the table every event of the link goes through. Kept apart from
// BluezLink so the arrows can be checked without a bus.
//
// Service discovery is not a state here: it runs on an open link and may still be running while the link is
// being closed (a cancel does not wait for it, and a controller error during the close still answers it), so
// it is a flag of BluezLink beside the state.
enum class BluezLinkState {
    Connecting, // the attempt is under way, bounded by our own time limit
    Connected,  // the link is up
    Closing,    // asked to close (by the caller through Qt, or by the radio directly on the bus)
    Finished,   // over and reported; the radio drops the link
};

enum class BluezLinkEvent {
    ControllerConnected,    // Qt says the link is up
    ConnectTimedOut,        // our time limit for the attempt ran out
    ControllerFailed,       // Qt reports an error of the controller
    ControllerDisconnected, // Qt says the link is down
    CancelRequested,        // the caller cancels the connection
    BluezStopped,           // bluetoothd went away under the link
    ClosedOnBus,            // the radio asks BlueZ itself to close the link (it is quitting)
};

// What the link does on the way to the next state.
enum class BluezLinkAction {
    Refuse,          // cannot happen in this state: logged, nothing changes
    Nothing,         // a repeated request; already under way
    ReportConnected, // the attempt succeeded
    FailAttempt,     // the attempt failed: reported as a failed connection
    EndAttempt,      // the attempt was cancelled: reported as a disconnection without error
    NoteLinkError,   // the link stays; the error is remembered and ends a pending service discovery
    ReportLost,      // the link went away unasked: logged, reported as a disconnection
    ReportClosed,    // the link closed as asked: reported as a disconnection
    AskToClose,      // ask Qt to close the link
    CloseOnBus,      // ask BlueZ to close the link
};

struct BluezLinkStep {
    BluezLinkState next;
    BluezLinkAction action;
};

// Why an attempt failed; the delegate hears `text`.
struct BluezConnectFailure {
    enum class Cause {
        Timeout,    // our time limit
        Controller, // Qt's controller reported an error
        Abandoned,  // bluetoothd went away
    };
    Cause cause;
    std::string text;
};

BluezLinkStep bluezLinkStep(BluezLinkState state, BluezLinkEvent event);

// Names for the log and for test output.
const char *bluezLinkText(BluezLinkState state);
const char *bluezLinkText(BluezLinkEvent event);
const char *bluezLinkText(BluezLinkAction action);
