#include "fuzz_check.h"
#include "linux_report_descriptor.h"

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace zelvo;

bool isLit(const std::vector<std::uint8_t>& report, std::size_t bit) {
    return (report[1 + bit / 8] >> (bit % 8) & 1u) != 0;
}

// The lamp report must fit the output report it names, and a symbol must light exactly its own lamps.
void checkLampReport(const LampReport& lamps) {
    const std::size_t bits = lamps.dataBytes * 8;
    fuzzCheck(lamps.numLockBit < bits && lamps.capsLockBit < bits && lamps.scrollLockBit < bits,
              "the lamps lie inside the report");
    fuzzCheck(lamps.numLockBit != lamps.capsLockBit && lamps.capsLockBit != lamps.scrollLockBit &&
                  lamps.numLockBit != lamps.scrollLockBit,
              "three lamps, three bits");
    for (std::uint8_t symbol = 0; symbol < 8; ++symbol) {
        const std::vector<std::uint8_t> report = lampReportBytes(lamps, symbol);
        fuzzCheck(report.size() == 1 + lamps.dataBytes && report[0] == lamps.reportId, "id, then the report");
        fuzzCheck(isLit(report, lamps.numLockBit) == ((symbol & 1) != 0) &&
                      isLit(report, lamps.capsLockBit) == ((symbol & 2) != 0) &&
                      isLit(report, lamps.scrollLockBit) == ((symbol & 4) != 0),
                  "each lamp follows its bit of the symbol");
        std::size_t lit = 0;
        for (std::size_t i = 1; i < report.size(); ++i) {
            lit += std::bitset<8>(report[i]).count();
        }
        fuzzCheck(lit == std::bitset<3>(symbol).count(), "no other field is set");
    }
}

} // namespace

// The report descriptor comes from the device. Whatever it holds, the parser stays inside it; since it reads items
// front to back, bytes after a descriptor can add collections but never change the ones already found.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> descriptor(data, data + size);
    const std::vector<TopLevelUsage> collections = applicationCollections(descriptor);
    for (const TopLevelUsage& collection : collections) {
        fuzzCheck(collection.usagePage >= 0 && collection.usagePage <= 0xFFFF && collection.usage >= 0 &&
                      collection.usage <= 0xFFFF,
                  "usage page and usage are 16 bits");
    }
    std::vector<std::uint8_t> followed = descriptor;
    followed.insert(followed.end(), data, data + size);
    const std::vector<TopLevelUsage> longer = applicationCollections(followed);
    fuzzCheck(longer.size() >= collections.size() && std::equal(collections.begin(), collections.end(), longer.begin()),
              "trailing bytes change the collections already found");
    if (const auto lamps = lampOutputReport(descriptor)) {
        checkLampReport(*lamps);
    }
    return 0;
}
