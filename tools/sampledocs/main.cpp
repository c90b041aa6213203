// sampledocs: writes the sample documents of the simulated scanners and their manifest.
//
//   sampledocs [--only NAME]... OUTPUT_DIR
//
// Without --only it writes every document of the sample set; the manifest is written last and
// replaced in one step, so a present manifest always describes complete page files.
#include "generate.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace sampledocs;

int main(int argc, char** argv)
{
    std::vector<std::string> only;
    fs::path out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--only" && i + 1 < argc)
            only.push_back(argv[++i]);
        else if (out.empty() && !a.starts_with("-"))
            out = a;
        else {
            std::fprintf(stderr, "usage: sampledocs [--only NAME]... OUTPUT_DIR\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: sampledocs [--only NAME]... OUTPUT_DIR\n");
        return 2;
    }
    try {
        std::vector<DocumentSpec> docs;
        for (const auto& d : sampleSet())
            if (only.empty() || std::find(only.begin(), only.end(), d.name) != only.end())
                docs.push_back(d);
        if (docs.size() < only.size()) {
            std::fprintf(stderr, "sampledocs: unknown document name in --only\n");
            return 2;
        }
        fs::create_directories(out);
        const Manifest m = generateDocuments(out, docs);
        const fs::path tmp = out / (std::string(kManifestFileName) + ".tmp");
        {
            std::ofstream f(tmp, std::ios::trunc);
            writeManifest(f, m);
            f.close();
            if (!f)
                throw std::runtime_error("cannot write " + tmp.string());
        }
        fs::rename(tmp, out / kManifestFileName);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sampledocs: %s\n", e.what());
        return 1;
    }
    return 0;
}
