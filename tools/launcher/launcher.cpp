// slmlaunch: the launcher stand-in that starts the lookup service in program mode with the command line
// "fromslm".
//
//   slmlaunch [--background] [PATH]
//
// PATH defaults to the lookupsvc beside this program, then the install folder's
// bin/lookupsvc.  The service gets argv = {"fromslm"} and nothing else, as the
// launcher of the design passes "fromslm" as the whole command line.  With
// --background the service runs detached and its process id is printed;
// otherwise this process becomes the service.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <commonlib.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

std::string serviceProgram()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        std::string dir(self);
        dir.resize(dir.rfind('/'));
        std::string beside = dir + "/lookupsvc";
        if (access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    char install[TEVCOM_MAX_PATH + 1];
    if (TevComGetInstallPath(install, sizeof install) == TEVCOM_OK)
        return std::string(install) + "/bin/lookupsvc";
    return "lookupsvc";
}

} // namespace

int main(int argc, char** argv)
{
    bool background = false;
    std::string program;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--background") == 0)
            background = true;
        else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: slmlaunch [--background] [PATH-OF-LOOKUPSVC]\n");
            return 2;
        } else
            program = argv[i];
    }
    if (program.empty())
        program = serviceProgram();

    char* const serviceArgv[] = {const_cast<char*>("fromslm"), nullptr};
    if (background) {
        pid_t pid = fork();
        if (pid < 0) {
            std::perror("slmlaunch: fork");
            return 1;
        }
        if (pid > 0) {
            std::printf("%d\n", static_cast<int>(pid));
            return 0;
        }
        setsid();
    }
    execv(program.c_str(), serviceArgv);
    std::fprintf(stderr, "slmlaunch: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
