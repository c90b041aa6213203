// sequence.cpp - the dialog sequence.
#include "sequence.h"

#include "doclistwindow.h"
#include "mailboxwindow.h"
#include "savedmailbox.h"
#include "scannerwindow.h"

#include <QTimer>

#include <memory>

namespace boxview
{

namespace
{

// This is the period of the timer that drains the platform queue while a window's modal loop runs.
// It bounds how long a bring-forward request from another start waits.
constexpr int kPlatformMessagesMs = 100;

// Holds what one window hands to the next: the scanner, the mailbox number and password, and the
// documents already fetched, so the document list opens with them.
struct SequenceData {
    DeviceEntry device;
    int32_t box = 0;
    std::string password;
    std::vector<DocumentEntry> documents;
};

// The first state: a companion program's request, else the saved mailbox, else the selection.
SequenceState firstState(Frame& frame, ViewerContext& context, SequenceData& data, WindowRect& rect)
{
    MailboxAccess& access = frame.access();
    ErrorReporter& reporter = frame.reporter();
    if (context.collaborating()) {
        const CollaborationRequest request = readCollaborationRequest(*frame.collaboration().record());
        // The position is taken before any check. Even a failed request places the next window
        // where the companion program asked.
        rect.left = request.left;
        rect.top = request.top;
        if (request.code != code::kSuccess) {
            reporter.report(nullptr, request.code);
            return SequenceState::ScannerSelection;
        }
        data.device.id = request.device;
        if (uint32_t rc = access.refreshDevice(data.device); rc != code::kSuccess) {
            reporter.report(nullptr, rc);
            return SequenceState::ScannerSelection;
        }
        // Set after refreshDevice, so the request's display name is kept whatever the refresh
        // writes into the entry.
        data.device.displayName = request.displayName;
        // Opening at the mailbox window needs only the scanner. Box, password and documents are
        // left for that window to collect.
        if (request.window == FirstWindow::MailboxOpen)
            return SequenceState::MailboxOpen;
        data.box = request.box;
        data.password = request.password;
        if (uint32_t rc = access.fetchDocuments(data.device, data.box, data.password, data.documents);
            rc != code::kSuccess) {
            reporter.report(nullptr, rc);
            return SequenceState::ScannerSelection;
        }
        return SequenceState::DocumentList;
    }
    // Without a companion program, a saved mailbox skips both selection windows. Any step that
    // fails is reported with no owner window, and the sequence starts at the scanner selection.
    const std::optional<SavedMailbox> saved = readSavedMailbox(frame.settings());
    if (!saved)
        return SequenceState::ScannerSelection;
    data.device.id = saved->device;
    if (uint32_t rc = access.refreshDevice(data.device); rc != code::kSuccess) {
        reporter.report(nullptr, rc);
        return SequenceState::ScannerSelection;
    }
    data.box = saved->box;
    data.password = saved->password;
    if (uint32_t rc = access.fetchDocuments(data.device, data.box, data.password, data.documents);
        rc != code::kSuccess) {
        reporter.report(nullptr, rc);
        return SequenceState::ScannerSelection;
    }
    return SequenceState::DocumentList;
}

} // namespace

void runDialogSequence(Frame& frame, WindowServices& services, MessageSink& sink)
{
    // The firewall warning comes first, before any device refresh or window.
    frame.warnAboutFirewall(sink);
    WindowRect rect;
    ViewerContext context{frame.settings(), frame.reporter(), frame.access(), &frame.collaboration(),
                          frame.title()};
    SequenceData data;

    // Requests of another start of the viewer reach the open window through the platform's queue.
    QTimer deliver;
    QObject::connect(&deliver, &QTimer::timeout, [] { deliverPlatformMessages(); });
    // The timer lives on this stack frame for the whole loop. Each window's exec runs the event
    // loop, so the timer fires while windows are open.
    deliver.start(kPlatformMessagesMs);

    SequenceState state = firstState(frame, context, data, rect);
    // The marker is removed only once the first state is known, that is, after any device refresh
    // and document fetch that firstState does.
    frame.destroyInstanceMarker();
    // Read once. The same value decides, for the whole run, which states show a window and how
    // results lead to the next state.
    const bool collaborating = context.collaborating();
    bool chooseScanner = false;
    while (state != SequenceState::End) {
        // Only the left and top edges pass from window to window. Right and bottom are reset here,
        // so only a window that ended through done sets them.
        rect.right = kNotSet;
        rect.bottom = kNotSet;
        // A state that shows no window moves on as if its window had been closed by the system.
        int result = SequenceWindow::kClosed;
        if (showsWindow(state, collaborating)) {
            switch (state) {
            case SequenceState::ScannerSelection: {
                ScannerSelectionWindow window(context, services, rect);
                result = window.run();
                // The device is taken only on kScannerChosen. Cancel or close keeps the previous
                // one in data.device.
                if (result == window_result::kScannerChosen)
                    data.device = window.chosen();
                break;
            }
            case SequenceState::MailboxOpen: {
                MailboxOpenWindow window(context, services, rect, data.device);
                result = window.run();
                if (result == window_result::kMailboxOpened) {
                    data.box = window.box();
                    data.password = window.password();
                    data.documents = std::move(window.documents());
                }
                break;
            }
            case SequenceState::DocumentList: {
                DocumentListWindow window(context, services, rect, data.device, data.box, data.password,
                                          std::move(data.documents));
                data.documents.clear();
                result = window.run();
                break;
            }
            case SequenceState::End:
                break;
            }
        }
        // sequenceStep maps the state and result to the next state. chooseScanner keeps only the
        // last step's value, which is the one written for the companion program.
        const SequenceStep step = sequenceStep(state, result, collaborating);
        chooseScanner = step.chooseScanner;
        state = step.next;
    }
    if (collaborating)
        frame.collaboration().writeEnd(static_cast<uint32_t>(data.box), data.password, rect, chooseScanner);
}

} // namespace boxview
