// Test harness of the lookup service's network tests: a private settings and object sandbox,
// child processes in the test network's namespaces, and named-object helpers.
#pragma once

#include <sys/types.h>

#include <platform/objects.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace slmtest
{

// Paths of the built programs, from the environment the test registration sets.
std::string program(const char* envName);

// For programs that run themselves inside a test network of their own (the benchmarks): outside
// one, runs the program again through "testnet.sh run SCANNERS --" with the same arguments and
// does not return, or returns 77 when not root (the caller exits with it); inside one, returns 0.
int runInTestNetwork(const char* program, const char* testnetSh, int scanners, int argc, char** argv);
// Prepares the sandbox and runs the program again so that the platform layer reads its overrides
// at load; returns once in the program that runs in the sandbox.
void enterSandbox(char** argv);

// Prepares the sandbox (object folder, settings folder, registry stand-in) and exports it to the
// environment, before the platform layer is first used.  serviceMode selects the install mode.
void setUpSandbox(bool serviceMode);
std::string sandboxRoot();
// The settings file of the lookup service; writes replace it whole.
std::string settingsFile();
void writeSettings(const std::string& text);

// A child process; stopped with SIGTERM and reaped when destroyed.
class Child
{
  public:
    Child() = default;
    // Runs argv[0] with argv as given (argv[0] may differ from the path).
    Child(const std::string& path, const std::vector<std::string>& argv);
    Child(Child&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
    Child& operator=(Child&& o) noexcept;
    ~Child();
    pid_t pid() const { return pid_; }
    // Waits for the exit (at most limit); the exit status, or -1 when it still runs.
    int wait(std::chrono::milliseconds limit);
    void stop();

  private:
    pid_t pid_ = -1;
};

// Starts lookupsvc in program mode ("fromslm") and waits for its started event.
Child startService(bool expectStarted = true);

// Starts a program in scanner K's namespaces (testnet.sh exec).
Child startInScanner(int k, const std::vector<std::string>& argv);
// Starts the scanner simulator ($SCANNERSIM) in scanner K with the configuration file, its log
// going to `log`, and waits (at most 60 s) until it listens; throws std::runtime_error otherwise.
Child startSimulator(int k, const std::string& config, const std::string& log);

// Starts lookup_testpeer in scanner K with the options; waits until it listens.  Its log goes to
// peerLog(k).
Child startPeer(int k, std::vector<std::string> options = {});
std::string peerLog(int k);
std::vector<std::string> readLines(const std::string& file);

// A file's whole content ("" when it cannot be read).
std::string readFile(const std::string& path);
// The output of a command run by the shell, standard error included.
std::string capture(const std::string& command);
// The names in a folder, sorted (none when it cannot be read).
std::vector<std::string> entries(const std::string& dir);

// A program run with standard input from /dev/null, its output in files of the sandbox, and no
// signal blocked (the test's own mask is not inherited).
struct ProgramRun {
    pid_t pid = -1;
    int status = -1;
    std::string out, err;
    std::string outFile, errFile;
    // Waits for the end (the test's own time-out guards it), reads the output; the exit status
    // (128 + the signal after one).
    int wait();
};
// Starts argv[0] (searched on PATH when it has no "/") with argv.
ProgramRun startProgram(std::vector<std::string> argv);
size_t countLines(const std::string& file, const std::string& prefix);

std::string scannerAddress(int k); // 10.77.0.(10+K)
std::string pcAddress();           // 10.77.0.1

// Waits for a named event created by this process or another one.
bool waitEvent(const std::string& name, std::chrono::milliseconds limit);
PfHandle createEvent(const std::string& name);

// Reads a 32-bit error-class area, or the 16-bit port area; 0 when missing.
uint32_t readArea32(const std::string& name);
uint16_t readArea16(const std::string& name);
void writeArea32(const std::string& name, uint32_t value);

// True when a TCP connection to the port on the loopback address is accepted.
bool answers(uint16_t port);

// A unique event name for this test process.
std::string uniqueName(const std::string& stem);

} // namespace slmtest
