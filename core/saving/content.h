// The text a save writes, drawn from its source a piece at a time, so that it need not be made
// whole before the file is touched; and the two ways a save draws it: written to a new file
// piece by piece, or made whole for a write in place. What a source throws passes through.
#pragma once

#include <string>
#include <string_view>

#include "core/saving/failure.h"

namespace korvelin {

class TContentSource {
public:
    virtual ~TContentSource() = default;
    // Back to the first piece: a save that gives up one way starts the next one afresh.
    virtual void restart() = 0;
    // The next piece; empty once all of the text has been drawn. After each restart the same
    // bytes again. A piece stays valid until the next is drawn.
    virtual std::string_view next() = 0;
};

namespace saving {

// A text already whole, in pieces of a megabyte, each sent on its way to the disk once written.
class TTextSource : public TContentSource {
public:
    explicit TTextSource(std::string_view text) : text_(text) {}
    void restart() override { at_ = 0; }
    std::string_view next() override;

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// Writes the whole text to a new file from its start, piece by piece. Each piece starts on its
// way to the disk as soon as it is written, so that the final fsync has little left to wait for.
TStatus writeContent(int fd, TContentSource& content);

// The whole text, for a write in place, which needs its size before the file is touched.
std::string wholeText(TContentSource& content);

}  // namespace saving
}  // namespace korvelin
