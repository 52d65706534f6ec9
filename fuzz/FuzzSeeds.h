#pragma once

// Besides LLVMFuzzerTestOneInput, each fuzz target names the valid inputs it starts from,
// made by our own code (saved states of fresh and edited instances, written documents, ...).
// scripts/make-fuzz-corpus.sh writes them to fuzz/corpus/<target>/; the replay build runs
// them and that folder on every test run.

#include <string>
#include <vector>

namespace corvid::fuzz {

struct Seed {
    std::string name; // file name in the corpus folder
    std::string bytes;
};

std::vector<Seed> seeds();

} // namespace corvid::fuzz
