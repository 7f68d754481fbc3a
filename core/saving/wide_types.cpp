// A save reads and sets the sizes, inode numbers and times of any file it meets: files dated
// after 2038, larger than 2 GiB and numbered past 2^32 are ordinary. glibc's 32-bit forms of
// these types make every call on such a file fail with EOVERFLOW, so a build that would use
// them (on a 32-bit machine, without the definitions korvelin_options gives) stops here.
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>

namespace korvelin::saving {

static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits: -D_FILE_OFFSET_BITS=64");
static_assert(sizeof(ino_t) == 8, "inode numbers must be 64 bits: -D_FILE_OFFSET_BITS=64");
static_assert(sizeof(std::time_t) == 8, "times must be 64 bits: -D_TIME_BITS=64");
static_assert(sizeof(stat::st_mtim.tv_sec) == 8, "file times must be 64 bits: -D_TIME_BITS=64");

}  // namespace korvelin::saving
