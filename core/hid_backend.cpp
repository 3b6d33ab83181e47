#include "hid_backend.h"

#include <algorithm>

namespace zelvo {

bool operator==(const HidDeviceInfo& a, const HidDeviceInfo& b) {
    return a.path == b.path && a.vendorId == b.vendorId && a.productId == b.productId &&
           a.releaseNumber == b.releaseNumber && a.usagePage == b.usagePage && a.usage == b.usage &&
           a.serialNumber == b.serialNumber && a.product == b.product;
}

void sortByPath(std::vector<HidDeviceInfo>& devices) {
    // Plain byte order: bytes compared as unsigned values, a proper prefix before the longer text.
    const auto byteLess = [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    };
    std::stable_sort(devices.begin(), devices.end(), [&byteLess](const HidDeviceInfo& a, const HidDeviceInfo& b) {
        return std::lexicographical_compare(a.path.begin(), a.path.end(), b.path.begin(), b.path.end(), byteLess);
    });
}

} // namespace zelvo
