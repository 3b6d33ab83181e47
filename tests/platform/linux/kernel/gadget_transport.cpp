// The foot switch as a USB device: a configfs HID gadget bound to a dummy_hcd device controller, whose host
// side the kernel enumerates like a plugged-in device. usbhid binds to it, reads its descriptors and strings,
// sends the lamp reports on the interrupt OUT endpoint (read here from the gadget's /dev/hidgN) and polls the
// interrupt IN endpoint for the keys (written to the same node). Unbinding the gadget from its controller is
// the unplug.
#include "kernel_rig_support.h"
#include "rig_foot_switch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace zelvo {

namespace {

const std::string kGadgets = "/sys/kernel/config/usb_gadget";
// A report of the largest kind the device sends: the report number and the 8-byte keyboard report.
constexpr int kReportLength = 9;

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    return static_cast<bool>(out);
}

// The device controllers dummy_hcd made (its `num` parameter says how many), and which of them a gadget of
// this process holds. dummy_udc.N is the device side of dummy_hcd.N.
class ControllerPool {
public:
    std::string take() {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> names;
        if (DIR* dir = ::opendir("/sys/class/udc")) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name.rfind("dummy_udc.", 0) == 0) {
                    names.push_back(name);
                }
            }
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (inUse_.insert(name).second) {
                return name;
            }
        }
        return {};
    }

    void give(const std::string& name) {
        const std::lock_guard<std::mutex> lock(mutex_);
        inUse_.erase(name);
    }

private:
    std::mutex mutex_;
    std::set<std::string> inUse_;
};

ControllerPool& controllers() {
    static ControllerPool pool;
    return pool;
}

// The configfs tree of one gadget, removed again in the reverse order in which it was made.
class GadgetTree {
public:
    explicit GadgetTree(std::string root) : root_(std::move(root)) {}
    ~GadgetTree() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            if (it->second) {
                ::unlink(it->first.c_str());
            } else {
                ::rmdir(it->first.c_str());
            }
        }
    }
    GadgetTree(const GadgetTree&) = delete;
    GadgetTree& operator=(const GadgetTree&) = delete;

    bool directory(const std::string& relative) {
        const std::string path = root_ + relative;
        if (::mkdir(path.c_str(), 0755) != 0) {
            return false;
        }
        made_.emplace_back(path, false);
        return true;
    }

    bool link(const std::string& target, const std::string& relative) {
        const std::string path = root_ + relative;
        if (::symlink((root_ + target).c_str(), path.c_str()) != 0) {
            return false;
        }
        made_.emplace_back(path, true);
        return true;
    }

    std::string path(const std::string& relative) const { return root_ + relative; }

private:
    std::string root_;
    std::vector<std::pair<std::string, bool>> made_;  // path, is a link
};

class GadgetTransport : public FootSwitchTransport {
public:
    GadgetTransport(std::unique_ptr<GadgetTree> tree, std::string controller, std::string node, int fd)
        : tree_(std::move(tree)), controller_(std::move(controller)), node_(std::move(node)), fd_(fd) {}

    ~GadgetTransport() override {
        unplug();
        ::close(fd_);
        ::unlink(node_.c_str());
        tree_.reset();
        controllers().give(controller_);
    }
    GadgetTransport(const GadgetTransport&) = delete;
    GadgetTransport& operator=(const GadgetTransport&) = delete;

    int fd() const override { return fd_; }
    short pollEvents() const override { return static_cast<short>(POLLIN | (waiting_.empty() ? 0 : POLLOUT)); }

    // One read is one output report, without the report number 0 that a keyboard without numbers does not send.
    std::optional<std::vector<std::uint8_t>> receive() override {
        std::uint8_t data[64];
        const ssize_t got = ::read(fd_, data, sizeof data);
        if (got <= 0) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(data, data + got);
    }

    // The gadget holds one input report until the host polls for it; the ones after it wait here, in order,
    // as they wait in a keyboard's own buffer.
    void send(const std::vector<std::uint8_t>& report) override {
        waiting_.push_back(report);
        flush();
    }

    void flush() override {
        while (!waiting_.empty()) {
            const std::vector<std::uint8_t>& report = waiting_.front();
            if (::write(fd_, report.data(), report.size()) < 0 && errno == EAGAIN) {
                return;
            }
            waiting_.pop_front();
        }
    }

    void unplug() override {
        if (bound_) {
            writeFile(tree_->path("/UDC"), "\n");
            bound_ = false;
            waiting_.clear();
        }
    }

private:
    std::unique_ptr<GadgetTree> tree_;
    const std::string controller_;
    const std::string node_;
    const int fd_;
    bool bound_ = true;
    std::deque<std::vector<std::uint8_t>> waiting_;
};

// An HID function of the gadget: its descriptor, and whether it is a boot keyboard.
bool addHidFunction(GadgetTree& tree, const std::string& name, const std::vector<std::uint8_t>& descriptor,
                    bool bootKeyboard) {
    const std::string function = "/functions/hid." + name;
    return tree.directory(function) && writeFile(tree.path(function + "/protocol"), bootKeyboard ? "1" : "0") &&
           writeFile(tree.path(function + "/subclass"), bootKeyboard ? "1" : "0") &&
           writeFile(tree.path(function + "/report_length"), std::to_string(kReportLength)) &&
           writeBytes(tree.path(function + "/report_desc"), descriptor) &&
           tree.link(function, "/configs/c.1/hid." + name);
}

std::unique_ptr<GadgetTree> makeGadget(const std::string& name, const FootSwitchIdentity& identity,
                                       std::string& error) {
    auto tree = std::make_unique<GadgetTree>(kGadgets + "/" + name);
    const bool made = tree->directory("") && writeFile(tree->path("/idVendor"), hex4(identity.vendor)) &&
                      writeFile(tree->path("/idProduct"), hex4(identity.product)) &&
                      writeFile(tree->path("/bcdDevice"), hex4(identity.version)) &&
                      writeFile(tree->path("/bcdUSB"), "0x0200") && tree->directory("/strings/0x409") &&
                      writeFile(tree->path("/strings/0x409/manufacturer"), identity.manufacturer) &&
                      writeFile(tree->path("/strings/0x409/product"), identity.name) &&
                      (identity.serial.empty() ||
                       writeFile(tree->path("/strings/0x409/serialnumber"), identity.serial)) &&
                      tree->directory("/configs/c.1") &&
                      addHidFunction(*tree, "keyboard", reportDescriptorOf(identity), true) &&
                      (!identity.vendorInterface ||
                       addHidFunction(*tree, "vendor", vendorInterfaceDescriptor(), false));
    if (!made) {
        // Taken before the tree is removed again, which may set errno anew.
        error = "making the gadget in configfs: " + std::string(std::strerror(errno));
        return nullptr;
    }
    return tree;
}

// The gadget's keyboard node, made where the test controls it: /dev/hidgN numbers follow the order in which
// functions were made, not the gadgets.
std::string makeNode(const GadgetTree& tree, const std::string& name) {
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(readFile(tree.path("/functions/hid.keyboard/dev")).c_str(), "%u:%u", &major, &minor) != 2) {
        return {};
    }
    const std::string node = "/tmp/hidg-" + name;
    ::unlink(node.c_str());
    return ::mknod(node.c_str(), S_IFCHR | 0600, makedev(major, minor)) == 0 ? node : std::string();
}

} // namespace

std::unique_ptr<RigFootSwitch> plugInGadgetFootSwitch(const FootSwitchIdentity& identity, std::string& error) {
    error.clear();
    static int gadgetsMade = 0;
    const std::string name = "zelvo-rig" + std::to_string(++gadgetsMade);
    const std::string controller = controllers().take();
    if (controller.empty()) {
        error = "no free dummy_udc controller (dummy_hcd's num parameter sets how many there are)";
        return nullptr;
    }
    std::unique_ptr<GadgetTree> tree = makeGadget(name, identity, error);
    if (!tree) {
        controllers().give(controller);
        return nullptr;
    }
    const std::string node = makeNode(*tree, name);
    // Writing the controller's name plugs the device in; the node opens only once the function is bound.
    if (node.empty() || !writeFile(tree->path("/UDC"), controller)) {
        error = "binding the gadget to " + controller + ": " + std::strerror(errno);
        tree.reset();
        controllers().give(controller);
        return nullptr;
    }
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "opening " + node + ": " + std::strerror(errno);
        writeFile(tree->path("/UDC"), "\n");
        ::unlink(node.c_str());
        tree.reset();
        controllers().give(controller);
        return nullptr;
    }
    // The host controller of dummy_udc.N is dummy_hcd.N; the device is the first on its root hub.
    const std::string phys = kGadgetPhysPrefix + controller.substr(std::string("dummy_udc.").size()) + "-1/input0";
    return std::make_unique<RigFootSwitch>(
        identity, phys, std::make_unique<GadgetTransport>(std::move(tree), controller, node, fd));
}

} // namespace zelvo
