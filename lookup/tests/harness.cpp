// Test harness of the lookup service's network tests: sandbox, child processes and named objects.
#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <commonlib.h>
#include <platform/host.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include "objectnames.h"

extern char** environ;

namespace fs = std::filesystem;

namespace slmtest
{
namespace
{
std::string gRoot;
}

std::string program(const char* envName)
{
    const char* p = std::getenv(envName);
    if (p == nullptr)
        throw std::runtime_error(std::string("environment variable ") + envName + " is not set");
    return p;
}

void setUpSandbox(bool serviceMode)
{
    if (const char* root = std::getenv("LOOKUPTEST_SANDBOX")) {
        gRoot = root;
        return;
    }
    char pattern[] = "/tmp/lookuptest-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    gRoot = pattern;
    for (const char* d : {"objects", "config", "install", "docs", "logs"})
        fs::create_directories(fs::path(gRoot) / d);
    std::ofstream reg(fs::path(gRoot) / "registry.ini");
    reg << "[HKEY_LOCAL_MACHINE\\Software\\Quorvin\\Paperwell12]\n"
        << "InstallPath=" << gRoot << "/install\n"
        << "SlmdInstalledMode=dword:" << (serviceMode ? 0 : 1) << "\n";
    reg.close();
    setenv("PWL_REGISTRY_FILE", (gRoot + "/registry.ini").c_str(), 1);
    setenv("PWL_OBJECT_DIR", (gRoot + "/objects").c_str(), 1);
    setenv("PWL_APPDATA_DIR", (gRoot + "/config").c_str(), 1);
    setenv("PWL_DOCUMENTS_DIR", (gRoot + "/docs").c_str(), 1);
    setenv("PWL_USER_NAME", "tester", 1);
    setenv("PWL_OS_VERSION", "2.5.2", 1);
    setenv("PW_SLMD_EVENT_LOG", (gRoot + "/logs/eventlog.txt").c_str(), 1);
    setenv("LOOKUPTEST_SANDBOX", gRoot.c_str(), 1);
}

int runInTestNetwork(const char* program, const char* testnetSh, int scanners, int argc, char** argv)
{
    if (std::getenv("PW_TESTNET_PREFIX") != nullptr)
        return 0;
    if (geteuid() != 0) {
        std::fprintf(stderr, "%s: needs root for the test network\n", program);
        return 77;
    }
    std::string self(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(n > 0 ? static_cast<size_t>(n) : 0);
    std::string count = std::to_string(scanners);
    std::vector<char*> args = {const_cast<char*>(testnetSh), const_cast<char*>("run"), count.data(),
                               const_cast<char*>("--"), self.data()};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::fprintf(stderr, "%s: cannot run %s\n", program, testnetSh);
    std::exit(127);
}

void enterSandbox(char** argv)
{
    if (std::getenv("LOOKUPTEST_SANDBOX") == nullptr) {
        setUpSandbox(false);
        execv("/proc/self/exe", argv);
        std::exit(127);
    }
    setUpSandbox(false);
}

std::string sandboxRoot()
{
    return gRoot;
}

std::string settingsFile()
{
    char path[TEVCOM_MAX_PATH + 1] = "";
    TevComGetFullPathFileName(TEVCOM_INI_DIALOG, path, sizeof path);
    return path;
}

void writeSettings(const std::string& text)
{
    fs::path p = settingsFile();
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

Child::Child(const std::string& path, const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(path.c_str(), args.data());
        _exit(127);
    }
}

Child& Child::operator=(Child&& o) noexcept
{
    if (this != &o) {
        stop();
        pid_ = o.pid_;
        o.pid_ = -1;
    }
    return *this;
}

Child::~Child()
{
    stop();
}

int Child::wait(std::chrono::milliseconds limit)
{
    if (pid_ <= 0)
        return -1;
    // waitpid has no time-out; a helper thread ends the wait with SIGKILL only when the limit passes.
    std::atomic<bool> done{false};
    pid_t pid = pid_;
    std::thread guard([&] {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done)
            kill(pid, SIGKILL);
    });
    int status = 0;
    pid_t r = waitpid(pid_, &status, 0);
    bool killed = !done.exchange(true) && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    guard.join();
    pid_ = -1;
    if (r < 0 || killed)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Child::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    if (wait(std::chrono::seconds(20)) < 0 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

Child startService(bool expectStarted)
{
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, SLM_STARTED_EVENT, 0, 0);
    PfHandle started = pfCreateEvent(name, 1, 0, nullptr);
    Child c(program("LOOKUPSVC"), {"fromslm"});
    if (expectStarted && pfWaitForObject(started, 20000) != PF_WAIT_OBJECT_0)
        throw std::runtime_error("lookupsvc did not signal its started event");
    pfCloseHandle(started);
    return c;
}

Child startInScanner(int k, const std::vector<std::string>& argv)
{
    std::vector<std::string> all = {"testnet.sh", "exec", "scanner", std::to_string(k)};
    all.insert(all.end(), argv.begin(), argv.end());
    return Child(program("TESTNET_SH"), all);
}

Child startSimulator(int k, const std::string& config, const std::string& log)
{
    int ready[2];
    if (pipe(ready) != 0)
        throw std::runtime_error("pipe failed");
    fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    Child c = startInScanner(
        k, {program("SCANNERSIM"), "--config", config, "--log", log, "--ready-fd", std::to_string(ready[1])});
    close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    char line[16] = {};
    const bool ok = poll(&p, 1, 60000) == 1 && read(ready[0], line, sizeof line - 1) > 0;
    close(ready[0]);
    if (!ok)
        throw std::runtime_error("simulator " + std::to_string(k) + " did not get ready");
    return c;
}

std::string peerLog(int k)
{
    return gRoot + "/logs/peer" + std::to_string(k) + ".log";
}

Child startPeer(int k, std::vector<std::string> options)
{
    std::string ready = uniqueName("ready" + std::to_string(k));
    PfHandle event = createEvent(ready);
    std::vector<std::string> argv = {program("LOOKUP_TESTPEER"), "--log", peerLog(k), "--ready-event", ready};
    argv.insert(argv.end(), options.begin(), options.end());
    std::error_code ignored;
    fs::remove(peerLog(k), ignored);
    Child c = startInScanner(k, argv);
    bool ok = pfWaitForObject(event, 20000) == PF_WAIT_OBJECT_0;
    pfCloseHandle(event);
    if (!ok)
        throw std::runtime_error("test peer " + std::to_string(k) + " did not get ready");
    return c;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string capture(const std::string& command)
{
    std::string text;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr)
        return text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, n);
    pclose(p);
    return text;
}

std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

int ProgramRun::wait()
{
    int s = 0;
    if (pid > 0 && waitpid(pid, &s, 0) == pid)
        status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
    pid = -1;
    out = readFile(outFile);
    err = readFile(errFile);
    return status;
}

ProgramRun startProgram(std::vector<std::string> argv)
{
    static std::atomic<int> counter{0};
    ProgramRun run;
    const std::string base = sandboxRoot() + "/run" + std::to_string(++counter);
    run.outFile = base + ".out";
    run.errFile = base + ".err";
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, run.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, run.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    if (posix_spawnp(&run.pid, args[0], &actions, &attr, args.data(), environ) != 0)
        run.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return run;
}

std::vector<std::string> readLines(const std::string& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

size_t countLines(const std::string& file, const std::string& prefix)
{
    size_t n = 0;
    for (const auto& l : readLines(file))
        n += l.rfind(prefix, 0) == 0;
    return n;
}

std::string scannerAddress(int k)
{
    return "10.77.0." + std::to_string(10 + k);
}
std::string pcAddress()
{
    return "10.77.0.1";
}

PfHandle createEvent(const std::string& name)
{
    return pfCreateEvent(name.c_str(), 1, 0, nullptr);
}

bool waitEvent(const std::string& name, std::chrono::milliseconds limit)
{
    PfHandle e = createEvent(name);
    bool ok = e != nullptr && pfWaitForObject(e, static_cast<uint32_t>(limit.count())) == PF_WAIT_OBJECT_0;
    if (e)
        pfCloseHandle(e);
    return ok;
}

uint32_t readArea32(const std::string& name)
{
    PfHandle a = pfOpenSharedMemory(name.c_str());
    if (!a)
        return 0;
    uint32_t v = 0;
    if (auto* p = static_cast<uint32_t*>(pfMapSharedMemory(a))) {
        v = *p;
        pfUnmapSharedMemory(p);
    }
    pfCloseHandle(a);
    return v;
}

uint16_t readArea16(const std::string& name)
{
    PfHandle a = pfOpenSharedMemory(name.c_str());
    if (!a)
        return 0;
    uint16_t v = 0;
    if (auto* p = static_cast<uint16_t*>(pfMapSharedMemory(a))) {
        v = *p;
        pfUnmapSharedMemory(p);
    }
    pfCloseHandle(a);
    return v;
}

void writeArea32(const std::string& name, uint32_t value)
{
    PfHandle a = pfOpenSharedMemory(name.c_str());
    if (!a)
        return;
    if (auto* p = static_cast<uint32_t*>(pfMapSharedMemory(a))) {
        *p = value;
        pfUnmapSharedMemory(p);
    }
    pfCloseHandle(a);
}

std::string uniqueName(const std::string& stem)
{
    static std::atomic<int> n{0};
    return "lookuptest-" + stem + "-" + std::to_string(pfGetCurrentProcessId()) + "-" + std::to_string(++n);
}

bool answers(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    close(fd);
    return ok;
}

} // namespace slmtest
