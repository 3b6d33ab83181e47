#pragma once

#include <functional>
#include <string>

namespace zelvo {

// The steps of replacing a file, in order; a test may stop the process before any of them.
enum class ReplaceStep {
    CreateTemporary,  // the temporary file beside the target is created
    WriteFirstHalf,   // half of the content is written
    WriteSecondHalf,  // the rest
    Flush,            // the temporary file's content reaches the disk
    Rename,           // the temporary file takes the target's name
    FlushFolder,      // the new name reaches the disk
};

// Replaces the file at `path` (UTF-8) by `content` so that whatever happens meanwhile, up to the machine losing
// power, the file holds either its old content or the new one, never a mix: the content goes into a temporary
// file beside it, reaches the disk, and only then takes the target's name. `beforeStep`, when given, is called
// before each step. `error` says in English why it failed; the old file is then unchanged.
bool replaceFileAtomically(const std::string& path, const std::string& content, std::string& error,
                           const std::function<void(ReplaceStep)>& beforeStep = {});

} // namespace zelvo
