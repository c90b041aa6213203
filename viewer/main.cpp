// main.cpp - the boxview program: start-up, the dialog sequence of its windows, shutdown.
#include "frame.h"
#include "program.h"
#include "qtmessagesink.h"
#include "qtpump.h"
#include "results.h"
#include "sequence.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace
{

// Without a display the start-up still runs, so that its errors reach a terminal user as lines
// on standard error; the windows then cannot open.
class ConsoleSink : public boxview::MessageSink
{
  public:
    void showMessage(boxview::Owner, const std::string& message, const std::string& caption) override
    {
        std::fprintf(stderr, "boxview: %s: %s\n", caption.c_str(), message.c_str());
    }
    void showErrorBox(boxview::Owner owner, const std::string& message, const std::string& caption) override
    {
        showMessage(owner, message, caption);
    }
};

bool haveDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int runWithoutDisplay(const std::vector<std::string_view>& tokens)
{
    ConsoleSink sink;
    boxview::Frame frame(sink);
    const uint32_t rc = frame.startUp(tokens);
    if (rc == boxview::code::kQuiet)
        return EXIT_SUCCESS; // the running viewer came forward
    if (rc == boxview::code::kSuccess)
        std::fprintf(stderr,
                     "boxview: no display to show the windows on (neither DISPLAY nor WAYLAND_DISPLAY is "
                     "set)\n");
    return EXIT_FAILURE;
}

} // namespace

int main(int argc, char** argv)
{
    // Every token counts, the first too: a companion program starts the viewer as {"/p", "<id>"}.
    std::vector<std::string_view> tokens(argv, argv + argc);
    if (!haveDisplay())
        return runWithoutDisplay(tokens);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("boxview"));
    QApplication::setQuitOnLastWindowClosed(false); // the sequence decides when the program ends
    boxview::QtMessageSink sink;
    boxview::Frame frame(sink);
    const uint32_t rc = frame.startUp(tokens);
    if (rc == boxview::code::kQuiet)
        return EXIT_SUCCESS;
    if (rc != boxview::code::kSuccess)
        return EXIT_FAILURE;
    // While a library call waits on this thread, the windows keep handling their events.
    boxview::installQtPump();
    boxview::WindowServices services = boxview::programServices(frame);
    boxview::runDialogSequence(frame, services, sink);
    boxview::removeQtPump();
    frame.shutDown();
    return EXIT_SUCCESS;
}
