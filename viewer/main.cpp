// main.cpp - the boxview program.  Until its windows exist it runs the start-up (command line,
// hand-over, library binding, environment check) and says that the windows are not built yet.
#include "frame.h"
#include "results.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace
{

// Shows boxes as lines on standard error while the program has no windows.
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

} // namespace

int main(int argc, char** argv)
{
    // Every token counts, the first too: a companion program starts the viewer as {"/p", "<id>"}.
    std::vector<std::string_view> tokens(argv, argv + argc);
    ConsoleSink sink;
    boxview::Frame frame(sink);
    const uint32_t rc = frame.startUp(tokens);
    if (rc == boxview::code::kQuiet)
        return EXIT_SUCCESS; // the running viewer came forward
    if (rc != boxview::code::kSuccess)
        return EXIT_FAILURE;
    std::fprintf(stderr, "boxview: started (%s), but the viewer's windows are not built yet; ending.\n",
                 boxview::windowTitle(frame.title()).c_str());
    frame.shutDown();
    return EXIT_FAILURE;
}
