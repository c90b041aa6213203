// Test support: a private sandbox of folders and a child process that loads the library in it.
#include "child.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace commonlib::test
{

namespace fs = std::filesystem;

namespace
{

// This value is poll's time-out in milliseconds, used for every read on the parent side.
constexpr int kTimeoutMs = 60000; // generous: a time-out means a hang, never a slow machine

void writeAllTo(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // Pipe writes can be short or interrupted, so the loop resumes from done. Any other error
        // ends the write without a report.
        const ssize_t put = ::write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        done += static_cast<std::size_t>(put);
    }
}

// Reads one line from fd into pending; false on end of input or time-out (timedOut tells which).
bool readLine(int fd, std::string& pending, std::string& line, int timeoutMs, bool& timedOut)
{
    // pending keeps bytes read past a newline for the next call. Child shares one pending_ for
    // both pipes, which works because the child reads only toChild_ and the parent only
    // fromChild_, each in its own process.
    timedOut = false;
    for (;;) {
        const std::size_t newline = pending.find('\n');
        if (newline != std::string::npos) {
            line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        // A time-out of -1, as hear passes, waits without limit.
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            timedOut = true;
            return false;
        }
        char chunk[4096];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 means the writer closed its end. Text after the last newline then stays in
        // pending and is never returned.
        if (got <= 0)
            return false;
        pending.append(chunk, static_cast<std::size_t>(got));
    }
}

void resolve(Api& api, void* library, void* platform)
{
// Each name in the X-macro lists becomes a dlsym lookup in its own library, cast to the member's
// type. A symbol that is not found leaves a null member.
#define COMMONLIB_TEST_RESOLVE(name) api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name));
    COMMONLIB_TEST_EXPORTS(COMMONLIB_TEST_RESOLVE)
#undef COMMONLIB_TEST_RESOLVE
#define COMMONLIB_TEST_RESOLVE(name) api.name = reinterpret_cast<decltype(api.name)>(dlsym(platform, #name));
    COMMONLIB_TEST_PLATFORM(COMMONLIB_TEST_RESOLVE)
#undef COMMONLIB_TEST_RESOLVE
}

} // namespace

void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Sandbox::Sandbox()
{
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the trailing XXXXXX in place, so pattern ends up holding the name of the
    // folder it created.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/commonlib-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root = pattern;
    install = root / "install";
    appData = root / "config";
    documents = root / "Documents";
    for (const fs::path& folder : {install, appData, documents, root / "objects"})
        fs::create_directories(folder);
    // These variables are set in each child before either library is loaded, so load-time
    // initialisation already sees the sandbox's folders and files.
    env = {
        {"PWL_REGISTRY_FILE", registryFile().string()},
        {"PWL_OBJECT_DIR", (root / "objects").string()},
        {"PWL_APPDATA_DIR", appData.string()},
        {"PWL_DOCUMENTS_DIR", documents.string()},
        {"PWL_USER_NAME", "tester"},
        {"PWL_OS_VERSION", "2.5.2"},
        {"PWL_DEBUG_INI", debugIni().string()},
    };
    // Every sandbox starts registered with its own install folder. Tests can call writeRegistry
    // again to remove or change it.
    writeRegistry(install.string());
}

Sandbox::~Sandbox()
{
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void Sandbox::writeRegistry(const std::string& installPath, const std::string& extra) const
{
    std::string text = "[HKEY_LOCAL_MACHINE\\Software\\Quorvin\\Paperwell12]\n";
    if (!installPath.empty())
        text += "InstallPath=" + installPath + "\n";
    text += extra;
    writeFile(registryFile(), text);
}

void Sandbox::installTemplates() const
{
    for (const auto& entry : fs::directory_iterator(COMMONLIB_TEMPLATE_DIR)) {
        if (entry.path().filename() == "CMakeLists.txt")
            continue;
        fs::copy_file(entry.path(), install / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
}

Child::Child(const Sandbox& sandbox, Body body)
{
    int down[2];
    int up[2];
    // O_CLOEXEC keeps these pipe ends out of any program either process later executes.
    if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Flushing before fork stops output still buffered in the parent from being written a second
    // time by the child.
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(down[1]);
        ::close(up[0]);
        // In the child, toChild_ is the read end that hear uses and fromChild_ is the write end
        // that say uses.
        toChild_ = down[0];
        fromChild_ = up[1];
        // Only the sandbox's host answers: no PWL_ value of the outer environment leaks in.
        std::vector<std::string> names;
        // Names are collected first and removed afterwards, because unsetenv changes environ while
        // it is being walked.
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "PWL_", 4) == 0)
                names.emplace_back(*e, std::strcspn(*e, "="));
        for (const std::string& name : names)
            ::unsetenv(name.c_str());
        for (const auto& [name, value] : sandbox.env)
            ::setenv(name.c_str(), value.c_str(), 1);
        // The platform library is loaded first with RTLD_GLOBAL, so its symbols are available when
        // the library loads. RTLD_NOW makes unresolved symbols fail here rather than later.
        void* platform = ::dlopen(PLATFORM_LIBRARY_PATH, RTLD_NOW | RTLD_GLOBAL);
        void* library = ::dlopen(COMMONLIB_LIBRARY_PATH, RTLD_NOW | RTLD_GLOBAL);
        if (platform == nullptr || library == nullptr) {
            say(std::string("dlopen failed: ") + ::dlerror());
            ::_exit(120);
        }
        Api api;
        resolve(api, library, platform);
        // body's result becomes the exit status, which keeps only its low eight bits, so larger
        // results go through resultInChild instead.
        const int code = body(api, *this);
        ::_exit(code);
    }
    ::close(down[0]);
    ::close(up[1]);
    toChild_ = down[1];
    fromChild_ = up[0];
}

Child::~Child()
{
    // A child still running is killed and reaped, so no process outlives its Child object.
    if (pid_ > 0) {
        kill();
        exitCode();
    }
    if (toChild_ >= 0)
        ::close(toChild_);
    if (fromChild_ >= 0)
        ::close(fromChild_);
}

void Child::say(const std::string& line)
{
    writeAllTo(fromChild_, line + "\n");
}

std::string Child::hear()
{
    std::string line;
    bool timedOut = false;
    // hear returns "" both at end of input and for an empty line.
    return readLine(toChild_, pending_, line, -1, timedOut) ? line : std::string();
}

std::string Child::expectLine()
{
    std::string line;
    bool timedOut = false;
    if (readLine(fromChild_, pending_, line, kTimeoutMs, timedOut))
        return line;
    ADD_FAILURE() << (timedOut ? "child said nothing in time" : "child ended without a line");
    return "<none>";
}

void Child::tell(const std::string& line)
{
    writeAllTo(toChild_, line + "\n");
}

int Child::exitCode()
{
    if (pid_ <= 0)
        return -1;
    // Closing the write end gives the child end of input in hear, so a body that waits for
    // commands can finish.
    if (toChild_ >= 0) {
        ::close(toChild_);
        toChild_ = -1;
    }
    std::string line;
    bool timedOut = false;
    // The remaining output is drained and thrown away, so a child blocked on a full pipe can go on
    // and exit.
    while (readLine(fromChild_, pending_, line, kTimeoutMs, timedOut)) {
    }
    if (timedOut) {
        ADD_FAILURE() << "child did not end in time";
        ::kill(pid_, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A child ended by a signal, including this kill, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Child::kill()
{
    if (pid_ > 0)
        ::kill(pid_, SIGKILL);
}

bool Child::nextLine(std::string& line)
{
    bool timedOut = false;
    if (readLine(fromChild_, pending_, line, kTimeoutMs, timedOut))
        return true;
    if (timedOut)
        ADD_FAILURE() << "child said nothing in time";
    return false;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text after the last newline is dropped. For example, "a\nb" gives {"a"}, while "a\nb\n"
    // gives {"a", "b"}.
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

int runInChild(const Sandbox& sandbox, const Child::Body& body, std::string* output)
{
    Child child(sandbox, body);
    std::string line;
    // Lines are gathered until the child closes its end or stays silent past the time-out. Only
    // then is the child reaped.
    while (child.nextLine(line))
        if (output != nullptr)
            *output += line + "\n";
    return child.exitCode();
}

} // namespace commonlib::test

namespace commonlib::test
{

int resultInChild(const Sandbox& sandbox, const std::function<int(const Api&)>& call)
{
    std::string out;
    const int code = runInChild(
        sandbox,
        [&](const Api& api, Child& child) {
            // The result travels as one line of text, because an exit code could not carry
            // negative or large values.
            child.say(std::to_string(call(api)));
            return 0;
        },
        &out);
    EXPECT_EQ(0, code) << out;
    try {
        // stoi reads the number at the start of the collected output. Empty or non-numeric output
        // throws, and is recorded as a failure below.
        return std::stoi(out);
    } catch (const std::exception&) {
        ADD_FAILURE() << "no result from the child: " << out;
        // 12345 is returned only after the failure has been recorded, so callers need not test for
        // it.
        return 12345;
    }
}

} // namespace commonlib::test
