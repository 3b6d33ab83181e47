#include "fuzz_check.h"
#include "programming_run_rules.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

// The error text comes from the backend, which may quote the operating system. The detail is "io" or "0x"
// with one to four hexadecimal digits that the text itself carries right after its last "0x".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelvo;
    const std::string error(reinterpret_cast<const char*>(data), size);
    const std::string detail = writeErrorDetail(error);
    if (detail == "io") {
        return 0;
    }
    fuzzCheck(detail.size() >= 3 && detail.size() <= 6 && detail.compare(0, 2, "0x") == 0, "detail is 0x + 1-4 digits");
    const std::string digits = detail.substr(2);
    for (const char c : digits) {
        fuzzCheck(std::isxdigit(static_cast<unsigned char>(c)) != 0, "detail holds only hexadecimal digits");
    }
    const std::size_t marker = error.rfind("0x");
    fuzzCheck(marker != std::string::npos, "a code without any 0x in the text");
    fuzzCheck(error.find(digits, marker + 2) != std::string::npos, "the digits follow the last 0x");
    return 0;
}
