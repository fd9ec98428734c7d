// fxasm SOURCE -o OUT.hex [--pad-to WORDS]: assembles one FXCore program into its HEX image.

#include "assembler.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: fxasm SOURCE -o OUT.hex [--pad-to WORDS]\n"
                 "  --pad-to WORDS  fill the program with no-op words up to WORDS (at most 1024)\n";
    return 2;
}

bool parseCount(const std::string& text, int& out) {
    // Allowing at most six digits and no sign keeps atoi from overflowing and keeps negative
    // counts out; "999999" is the largest value accepted.
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    out = std::atoi(text.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string sourcePath, outPath;
    fxasm::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A trailing "-o" or "--pad-to" with no value falls through to the final branch and prints
        // usage.
        if (arg == "-o" && i + 1 < argc) {
            outPath = argv[++i];
        } else if (arg == "--pad-to" && i + 1 < argc) {
            if (!parseCount(argv[++i], options.padTo)) return usage();
        } else if (arg.rfind("--pad-to=", 0) == 0) {
            if (!parseCount(arg.substr(9), options.padTo)) return usage();
        } else if (arg == "-h" || arg == "--help") {
            // Help is printed to standard error but exits with 0, unlike the error cases, which
            // return 2.
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] != '-' && sourcePath.empty()) {
            sourcePath = arg;
        } else {
            return usage();
        }
    }
    if (sourcePath.empty() || outPath.empty()) return usage();

    // Binary mode hands the assembler the bytes unchanged, line endings included.
    std::ifstream in(sourcePath, std::ios::binary);
    if (!in) {
        std::cerr << "fxasm: cannot read " << sourcePath << "\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();

    const fxasm::Result result = fxasm::assemble(text.str(), options);
    // Every diagnostic is printed, each prefixed with the source path, and no output file is
    // touched when assembly fails.
    if (!result.ok) {
        for (const fxasm::Diagnostic& d : result.errors)
            std::cerr << sourcePath << ": " << d.text() << "\n";
        return 1;
    }

    // Written whole to a temporary name and renamed, so a failed write never leaves a
    // half-written image where a build expects a good one.
    const std::string tmpPath = outPath + ".tmp";
    {
        std::ofstream out(tmpPath, std::ios::binary | std::ios::trunc);
        out << fxasm::writeHex(result.image);
        // flush reports a failed write while the stream is still open, so the temporary file is
        // removed before any rename is tried.
        if (!out.flush()) {
            std::cerr << "fxasm: cannot write " << outPath << "\n";
            std::remove(tmpPath.c_str());
            return 1;
        }
    }
    if (std::rename(tmpPath.c_str(), outPath.c_str()) != 0) {
        std::cerr << "fxasm: cannot write " << outPath << "\n";
        std::remove(tmpPath.c_str());
        return 1;
    }
    return 0;
}
