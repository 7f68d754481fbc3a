/*
 * Both drawing loops restart the source first and stop at the first empty piece, so that a source
 * part-drawn by an abandoned attempt still gives its whole text.
 */
#include "core/saving/content.h"

#include <fcntl.h>

#include "core/saving/io.h"

namespace korvelin::saving {

std::string_view TTextSource::next() {
    constexpr std::size_t PieceSize = 1 << 20;
    // At the end at_ equals the size, for which substr gives an empty view instead of throwing.
    const std::string_view piece = text_.substr(at_, PieceSize);
    at_ += piece.size();
    return piece;
}

TStatus writeContent(int fd, TContentSource& content) {
    content.restart();
    off_t at = 0;
    for (std::string_view piece = content.next(); !piece.empty(); piece = content.next()) {
        if (const TStatus failure = writeAll(fd, piece)) {
            return failure;
        }
        ::sync_file_range(fd, at, static_cast<off_t>(piece.size()), SYNC_FILE_RANGE_WRITE);
        at += static_cast<off_t>(piece.size());
    }
    return std::nullopt;
}

std::string wholeText(TContentSource& content) {
    std::string text;
    content.restart();
    for (std::string_view piece = content.next(); !piece.empty(); piece = content.next()) {
        text += piece;
    }
    return text;
}

}  // namespace korvelin::saving
