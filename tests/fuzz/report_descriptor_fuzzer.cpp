#include "fuzz_check.h"
#include "linux_hid_enumeration.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The report descriptor comes from the device. Whatever it holds, the parser stays inside it, and since it reads
// items front to back and stops at the first top-level application collection, bytes after a descriptor that
// already names one cannot change the answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelvo;
    const std::vector<std::uint8_t> descriptor(data, data + size);
    const auto collection = firstApplicationCollection(descriptor);
    if (!collection) {
        return 0;
    }
    fuzzCheck(collection->usagePage >= 0 && collection->usagePage <= 0xFFFF, "usage page is 16 bits");
    fuzzCheck(collection->usage >= 0 && collection->usage <= 0xFFFF, "usage is 16 bits");
    std::vector<std::uint8_t> followed = descriptor;
    followed.insert(followed.end(), data, data + size);
    fuzzCheck(firstApplicationCollection(followed) == collection, "trailing bytes change a found collection");
    return 0;
}
