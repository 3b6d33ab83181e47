#pragma once

// How the runs of one test program ended, per emulated firmware, printed as a table when the program ends, so
// that the figures can be had again by running the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace zelvo {

struct FirmwareTallyRow {
    int rows = 0;
    int verified = 0;
    int firstAttemptSpoiled = 0;
    int verifiedAtTheRetry = 0;
    int notConfirmed = 0;
    // "verified", but the device holds another assignment than the chosen one.
    int wrongAndVerified = 0;
    // Neither the old assignment nor the chosen one after the run.
    int leftWithAnotherKey = 0;
};

class FirmwareTally : public testing::Environment {
public:
    // Registered with the test program the first time it is used; the program owns it.
    static FirmwareTally& of(const std::string& title) {
        static FirmwareTally* tally = nullptr;
        if (tally == nullptr) {
            tally = new FirmwareTally(title);
            testing::AddGlobalTestEnvironment(tally);
        }
        return *tally;
    }

    FirmwareTallyRow& row(const std::string& firmware) { return rows_[firmware]; }

    void TearDown() override {
        if (rows_.empty()) {
            return;
        }
        std::printf("\n%s\n| rows of | rows | verified | first attempt spoiled | verified at the retry | "
                    "not confirmed | wrong-and-verified | left with another key |\n|---|---|---|---|---|---|---|---|\n",
                    title_.c_str());
        for (const auto& [firmware, row] : rows_) {
            std::printf("| %s | %d | %d | %d | %d | %d | %d | %d |\n", firmware.c_str(), row.rows, row.verified,
                        row.firstAttemptSpoiled, row.verifiedAtTheRetry, row.notConfirmed, row.wrongAndVerified,
                        row.leftWithAnotherKey);
        }
        std::fflush(stdout);
    }

private:
    explicit FirmwareTally(std::string title) : title_(std::move(title)) {}

    std::string title_;
    std::map<std::string, FirmwareTallyRow> rows_;
};

// A gtest parameter name of a firmware ("every-report" -> "every_report").
inline std::string firmwareTestName(std::string name) {
    for (char& c : name) {
        c = c == '-' ? '_' : c;
    }
    return name;
}

} // namespace zelvo
