#pragma once
// The zip container of a package: reading entries of an existing file within limits, and
// writing a new file whose untouched entries are copied from the source still compressed (byte
// for byte), whose changed entries come from memory or from a producer that streams them piece
// by piece. The new file is written beside the target and renamed over it only when complete.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/signal_cleanup.h"

struct zip;
struct zip_stat;

namespace brelix::xlsx {

//! How much reading a package may unpack, against damaged files and zip bombs (a few kilobytes
//! that unpack to gigabytes). A part is checked before it is read, by the sizes its zip
//! directory declares, and while it is read, against the bytes it really produces.
struct PackageLimits {
  //! All parts unpacked from one package together, each part counted once.
  std::uint64_t max_total = std::uint64_t{2} << 30;
  //! One part.
  std::uint64_t max_part = std::uint64_t{1} << 30;
  //! Unpacked bytes per packed byte, for parts that unpack to more than ratio_from bytes.
  std::uint64_t max_ratio = 100;
  std::uint64_t ratio_from = std::uint64_t{1} << 20;
};

class ZipReader {
 public:
  //! Opens the zip file; throws EXlsxError naming the file when it is not a regular file (a
  //! FIFO or a device is refused without waiting on it), cannot be read or is not a zip file.
  explicit ZipReader(const std::filesystem::path& file, const PackageLimits& limits = {});
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  const std::string& FileName() const { return file_; }
  //! The entry names in the order they are stored (without a leading "/").
  const std::vector<std::string>& Names() const { return names_; }
  //! The stored name of a part name, found exactly or else without regard to ASCII case (part
  //! names are case-insensitive); empty when there is no such entry.
  std::string Find(std::string_view name) const;
  bool Has(std::string_view name) const { return !Find(name).empty(); }
  //! The unpacked entry; throws EXlsxError naming the file and the entry when it is missing,
  //! damaged, or would unpack to more than the limits allow. Memory grows with the bytes the
  //! entry really produces, not with the size its directory declares.
  std::string Read(std::string_view name) const;
  //! The part was read and its data has another size than the directory declares.
  bool Misdeclared(std::string_view name) const { return misdeclared_.count(Index(name)) > 0; }

  //! How an entry is stored: its CRC, compressed size and compression method (0 stored,
  //! 8 deflated).
  struct EntryInfo {
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint16_t method = 0;
    friend bool operator==(const EntryInfo&, const EntryInfo&) = default;
  };
  //! The storage of the entry; throws EXlsxError when it is missing.
  EntryInfo Info(std::string_view name) const;

  zip* Handle() const { return archive_.get(); }
  std::int64_t Index(std::string_view name) const;

 private:
  struct Discard {
    void operator()(zip* archive) const;
  };
  //! The size the entry declares, checked against the limits.
  struct zip_stat Stat(std::int64_t index, const std::string& name) const;
  //! Throws naming the part when size bytes (from packed) pass a limit; says is what gives size.
  void CheckSize(std::int64_t index, const std::string& name, std::uint64_t size, std::uint64_t packed,
                 const std::string& says) const;
  std::string Unpack(std::int64_t index, const std::string& name) const;
  [[noreturn]] void Fail(const std::string& name, const std::string& what) const;

  std::string file_;
  PackageLimits limits_;
  std::unique_ptr<zip, Discard> archive_;
  mutable std::uint64_t unpacked_ = 0;  // the bytes of the entries read so far, each once
  mutable std::vector<bool> counted_;   // by index: the entry is in unpacked_
  mutable std::set<std::int64_t> misdeclared_;  // entries read whose data has another size than declared
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::int64_t> index_;
  std::unordered_map<std::string, std::string> folded_;  // lower-case name -> stored name
};

//! Produces the next piece of an entry: appends some bytes to out and returns true, or returns
//! false when the entry is complete. It may throw; the save then fails with that error.
using ChunkProducer = std::function<bool(std::string& out)>;

class ZipWriter {
 public:
  //! Starts a new file that will replace target; creates a temporary file beside it. Throws
  //! EXlsxError naming the target when its folder is not writable.
  explicit ZipWriter(const std::filesystem::path& target);
  //! Removes the temporary file when Commit did not succeed.
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  //! Copies the entry of source as stored (compressed bytes, CRC and time unchanged).
  void CopyRaw(const ZipReader& source, std::string_view name);
  void Add(std::string_view name, std::string content);
  //! The producer runs on a thread of its own while the entry is written, a few chunks ahead
  //! of the compression (chunk_prefetch.h), which takes its chunks two at a time on two threads
  //! (parallel_deflate.h); Commit waits for both.
  void AddStream(std::string_view name, ChunkProducer producer);
  //! Writes everything and renames the file over the target (an existing target keeps its
  //! permissions). Throws EXlsxError naming the target, or the producer's error.
  void Commit();

 private:
  struct Stream;
  struct Target;
  void AddSource(std::string_view name, void* source, bool compress);
  [[noreturn]] void Fail(const std::string& what);

  std::filesystem::path target_;
  std::string temp_;
  std::optional<platform::RemovedOnSignal> temp_guard_;  //!< no half-written file outlives a signal
  std::unique_ptr<Target> target_file_;  //!< the temporary file libzip writes the archive to
  zip* archive_ = nullptr;
  std::vector<std::unique_ptr<Stream>> streams_;
  std::vector<std::unique_ptr<std::string>> buffers_;
  bool committed_ = false;
};

}  // namespace brelix::xlsx
