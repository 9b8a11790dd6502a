// One run of DOSBox on a folder of its own: the folder is mounted as C:,
// gets the programs and the batch file C:\RUN.BAT, which DOSBox runs, and
// is removed once the files the run left there have been read back.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

class NullModemPeer;

struct DosboxRun {
    std::filesystem::path conf;                   // dosbox's configuration
    std::vector<std::filesystem::path> programs;  // copied to C:\ under their own names
    std::vector<std::string> batch;               // lines of C:\RUN.BAT, which should end with EXIT
    std::string serial1;                          // its [serial] serial1 setting, which this run overrides
    std::vector<std::string> results;             // files of C:\ to read back
    NullModemPeer* peer = nullptr;                // served while DOSBox runs
    std::chrono::seconds time_limit{60};
};

struct DosboxResult {
    std::string problem;                       // empty when DOSBox ran and ended by itself in time
    std::map<std::string, std::string> files;  // those of DosboxRun::results that exist
    std::string log;                           // DOSBox's own messages
};

DosboxResult run_dosbox(const DosboxRun& run);
