#include "xlsx/zip_package.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

#include "platform/errors.h"
#include "platform/files.h"
#include "xlsx/chunk_prefetch.h"
#include "xlsx/errors.h"
#include "xlsx/parallel_deflate.h"

namespace brelix::xlsx {

namespace {

std::string Folded(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string Quoted(const std::string& file) { return "\"" + file + "\""; }

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// What a file in the compound binary format (an OLE container) holds, for the message that
// refuses it: a password-protected workbook keeps its encrypted package in one; older binary
// workbooks are one. Null for any other file.
const char* CompoundFileKind(int fd) {
  static constexpr unsigned char kMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  constexpr std::size_t kLook = 64 * 1024;
  std::string head(kLook, '\0');
  const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
  if (n < static_cast<ssize_t>(sizeof kMagic) || std::memcmp(head.data(), kMagic, sizeof kMagic) != 0) return nullptr;
  head.resize(static_cast<std::size_t>(n));
  // The directory, which names the streams in UTF-16, lies near the start or after the big
  // stream at the end: an encrypted package has one named "EncryptedPackage".
  struct stat st {};
  if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) > kLook) {
    std::string tail(kLook, '\0');
    const ssize_t m = ::pread(fd, tail.data(), tail.size(), st.st_size - static_cast<off_t>(kLook));
    if (m > 0) head.append(tail.data(), static_cast<std::size_t>(m));
  }
  const std::string_view encrypted("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
  if (head.find(encrypted) != std::string::npos)
    return "password-protected: the workbook is encrypted; save it without a password to use it";
  return "a binary workbook of the older format (.xls), not an .xlsx package; save it as .xlsx to use it";
}

// Opens the archive on a descriptor of the file checked to be a regular file, so that the name
// cannot be swapped for a FIFO or a device between the check and the open.
zip* OpenArchive(const std::string& file) {
  platform::FileHandle fd;
  try {
    fd = platform::OpenRegularFile(file, "workbook");
  } catch (const platform::EFileError& e) {
    throw EXlsxError(e.Message());
  }
  int code = 0;
  zip* archive = zip_fdopen(fd.get(), 0, &code);
  if (!archive) {
    if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS) {
      if (const char* container = CompoundFileKind(fd.get()))
        throw EXlsxError("File " + Quoted(file) + " is " + container);
      throw EXlsxError("File " + Quoted(file) + " is not a spreadsheet package: it is not a zip file (" +
                       ZipErrorText(code) + ")");
    }
    throw EXlsxError("Cannot open workbook " + Quoted(file) + ": " + ZipErrorText(code));
  }
  fd.Release();  // the archive closes it
  return archive;
}

// The buffer of an entry grows with the bytes it really produces: it starts at 1 MiB (or the
// declared size when smaller) and grows to eight times what has arrived, never past the
// declared size. A directory that overstates a size thus costs at most 1 MiB or eight times the
// real data, and a big part is copied only once or twice on its way (1, 8, 64 MiB...). Past an
// understated size the buffer doubles.
constexpr std::uint64_t kFirstChunk = std::uint64_t{1} << 20;
constexpr std::uint64_t kGrowth = 8;

std::size_t NextCapacity(std::size_t done, std::uint64_t declared) {
  const std::uint64_t next = done == 0 ? kFirstChunk : done * kGrowth;
  return static_cast<std::size_t>(done < declared ? std::min(next, declared) : std::max<std::uint64_t>(done * 2, kFirstChunk));
}

std::string Text(std::uint64_t n) { return std::to_string(n); }

}  // namespace

void ZipReader::Discard::operator()(zip* archive) const { zip_discard(archive); }

ZipReader::ZipReader(const std::filesystem::path& file, const PackageLimits& limits)
    : file_(file.string()), limits_(limits), archive_(OpenArchive(file_)) {
  const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
  counted_.assign(static_cast<std::size_t>(count), false);
  names_.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive_.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name) continue;
    std::string n = name;
    if (n.empty() || n.back() == '/') continue;  // folder entries carry nothing
    if (index_.count(n)) continue;               // a duplicate name: the first one counts
    index_[n] = i;
    folded_.emplace(Folded(n), n);
    names_.push_back(std::move(n));
  }
}

ZipReader::~ZipReader() = default;

std::string ZipReader::Find(std::string_view name) const {
  // A stored name is found as it is, also one that starts with "/" (as Names() gives it).
  if (const auto it = index_.find(std::string(name)); it != index_.end()) return it->first;
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (const auto it = index_.find(std::string(name)); it != index_.end()) return it->first;
  if (const auto it = folded_.find(Folded(name)); it != folded_.end()) return it->second;
  return {};
}

std::int64_t ZipReader::Index(std::string_view name) const {
  const std::string stored = Find(name);
  if (stored.empty()) return -1;
  return index_.at(stored);
}

ZipReader::EntryInfo ZipReader::Info(std::string_view name) const {
  const std::int64_t index = Index(name);
  if (index < 0) throw EXlsxError("Workbook " + Quoted(file_) + " has no part " + std::string(name));
  zip_stat_t st;
  zip_stat_init(&st);
  zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &st);
  return {st.crc, st.comp_size, st.size, st.comp_method};
}

void ZipReader::Fail(const std::string& name, const std::string& what) const {
  throw EXlsxError("Part " + name + " of " + Quoted(file_) + " " + what);
}

std::string ZipReader::Read(std::string_view name) const {
  const std::int64_t index = Index(name);
  if (index < 0) throw EXlsxError("Workbook " + Quoted(file_) + " has no part " + std::string(name));
  const std::string part(name);
  std::string data = Unpack(index, part);
  if (!counted_[static_cast<std::size_t>(index)]) {
    counted_[static_cast<std::size_t>(index)] = true;
    unpacked_ += data.size();
  }
  return data;
}

zip_stat_t ZipReader::Stat(std::int64_t index, const std::string& name) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
      !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
    Fail(name, std::string("cannot be read: ") + zip_strerror(archive_.get()));
  return st;
}

void ZipReader::CheckSize(std::int64_t index, const std::string& name, std::uint64_t size, std::uint64_t packed,
                          const std::string& says) const {
  if (size > limits_.max_part)
    Fail(name, says + ", more than the " + Text(limits_.max_part) + " a part may expand to (a zip bomb?)");
  if (!counted_[static_cast<std::size_t>(index)] && size > limits_.max_total - std::min(unpacked_, limits_.max_total))
    Fail(name, says + ": the package would expand to more than the " + Text(limits_.max_total) +
                   " bytes allowed (a zip bomb?)");
  // size > packed * max_ratio, without overflow.
  if (size > limits_.ratio_from && (packed == 0 || (size - 1) / packed >= limits_.max_ratio))
    Fail(name, says + " from " + Text(packed) + " packed: it would expand more than " + Text(limits_.max_ratio) +
                   " to 1 (a zip bomb?)");
}

// The directory's sizes are taken as a hint only: some writers store sizes that disagree with
// the data (or with the entry's local header). The entry is read to the end of its stream and
// libzip checks its CRC there; the limits apply to the size declared and to the bytes produced.
std::string ZipReader::Unpack(std::int64_t index, const std::string& name) const {
  const zip_stat_t st = Stat(index, name);
  const std::uint64_t declared = st.size, packed = st.comp_size;
  CheckSize(index, name, declared, packed, "declares " + Text(declared) + " bytes unpacked");
  const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(
      zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0), &zip_fclose);
  if (!f) Fail(name, std::string("cannot be read: ") + zip_strerror(archive_.get()));
  const auto read = [&](char* to, std::size_t size) {
    const zip_int64_t n = zip_fread(f.get(), to, size);
    if (n < 0) Fail(name, std::string("is damaged: ") + zip_file_strerror(f.get()));
    return static_cast<std::size_t>(n);
  };
  std::string data;
  std::size_t done = 0;
  for (;;) {
    if (done == data.size() && done >= declared) {
      // More than declared: a small read tells whether the stream goes on before the buffer grows.
      char more[4096];
      const std::size_t n = read(more, sizeof more);
      if (n == 0) break;
      CheckSize(index, name, done + n, packed, "expands to more than the " + Text(declared) + " bytes it declares");
      data.resize(std::max(NextCapacity(done, declared), done + n));
      std::memcpy(data.data() + done, more, n);
      done += n;
      continue;
    }
    if (done == data.size()) data.resize(NextCapacity(done, declared));
    const std::size_t n = read(data.data() + done, data.size() - done);
    if (n == 0) break;
    done += n;
  }
  data.resize(done);
  if (done != declared) misdeclared_.insert(index);
  return data;
}

// ---------------------------------------------------------------------------------------------
// Writing

// Deflate's level for parts written anew. Compression is most of a big sheet's save: level 3
// takes a third of the time of zlib's default (6) for files about 5% larger.
constexpr int kDeflateLevel = 3;
// Streamed parts (the big sheets) follow match chains half as long as level 3 does: a fifth
// less compression time for sheets about 1% larger.
constexpr DeflateEffort kStreamEffort{.level = kDeflateLevel, .good_length = 4, .max_lazy = 6, .nice_length = 32,
                                      .max_chain = 16};

// A streamed part, deflated by the writer itself (parallel_deflate.h) as libzip reads it, and
// handed to libzip as compressed data; its size and CRC are known once it was read.
struct ZipWriter::Stream {
  std::unique_ptr<ChunkPrefetch> producer;
  std::unique_ptr<ParallelDeflate> deflate;
  std::string buffer;
  std::size_t pos = 0;
  bool done = false;
  std::exception_ptr error;
  zip_error_t zerror;

  explicit Stream(ChunkProducer chunks)
      : producer(std::make_unique<ChunkPrefetch>(std::move(chunks))),
        deflate(std::make_unique<ParallelDeflate>([this](std::string& chunk) { return producer->Next(chunk); },
                                                  kStreamEffort)) {
    zip_error_init(&zerror);
  }
  ~Stream() { zip_error_fini(&zerror); }

  static zip_int64_t Callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* self = static_cast<Stream*>(user);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        return 0;
      case ZIP_SOURCE_READ:
        return self->Fill(static_cast<char*>(data), len);
      case ZIP_SOURCE_CLOSE:
        self->producer.reset();  // the producer stops with the reading
        return 0;
      case ZIP_SOURCE_STAT:
        self->Stat(static_cast<zip_stat_t*>(data));
        return sizeof(zip_stat_t);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->zerror, data, len);
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        zip_error_set(&self->zerror, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  // Compressed data; its size and CRC once it was all read (libzip asks again after reading).
  void Stat(zip_stat_t* st) const {
    zip_stat_init(st);
    st->mtime = std::time(nullptr);
    st->comp_method = ZIP_CM_DEFLATE;
    st->valid |= ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD;
    if (deflate->Finished()) {
      st->size = deflate->Size();
      st->crc = deflate->Crc();
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_CRC;
    }
  }

  zip_int64_t Fill(char* out, zip_uint64_t len) {
    try {
      while (pos == buffer.size() && !done) {
        pos = 0;
        if (!producer || !deflate->Next(buffer)) done = true;
      }
    } catch (...) {
      error = std::current_exception();
      zip_error_set(&zerror, ZIP_ER_INTERNAL, 0);
      return -1;
    }
    if (done) return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), buffer.size() - pos);
    std::memcpy(out, buffer.data() + pos, n);
    pos += n;
    return static_cast<zip_int64_t>(n);
  }
};

// The file the archive is written to, as a libzip source that can only be written. libzip's own
// file target writes to a temporary file of its naming, and its random names start up OpenSSL
// (a tenth of a small report's run); the writer has a temporary file of its own already.
struct ZipWriter::Target {
  std::FILE* file = nullptr;
  zip_error_t zerror;

  explicit Target(const std::string& path) : file(std::fopen(path.c_str(), "wb")) {
    zip_error_init(&zerror);
    // Headers and data arrive in small pieces; a large buffer keeps the system calls few.
    if (file) std::setvbuf(file, nullptr, _IOFBF, 256 * 1024);
  }
  ~Target() {
    if (file) std::fclose(file);
    zip_error_fini(&zerror);
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  //! Closes the file; false when a write or the close failed.
  bool Close() {
    const bool ok = std::ferror(file) == 0;
    const int closed = std::fclose(file);
    file = nullptr;
    return ok && closed == 0;
  }

  zip_int64_t Failed(int zip_code) {
    zip_error_set(&zerror, zip_code, errno);
    return -1;
  }

  zip_int64_t Seek(void* data, zip_uint64_t len) {
    auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &zerror);
    if (!args) return -1;
    return fseeko(file, static_cast<off_t>(args->offset), args->whence) == 0 ? 0 : Failed(ZIP_ER_SEEK);
  }

  static zip_int64_t Callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* self = static_cast<Target*>(user);
    switch (cmd) {
      case ZIP_SOURCE_STAT:  // a new archive: nothing to read first
        zip_error_set(&self->zerror, ZIP_ER_READ, ENOENT);
        return -1;
      case ZIP_SOURCE_BEGIN_WRITE:
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE:
        return std::fseek(self->file, 0, SEEK_SET) == 0 && ::ftruncate(::fileno(self->file), 0) == 0
                   ? 0
                   : self->Failed(ZIP_ER_WRITE);
      case ZIP_SOURCE_WRITE:
        return std::fwrite(data, 1, static_cast<std::size_t>(len), self->file) == len ? static_cast<zip_int64_t>(len)
                                                                                       : self->Failed(ZIP_ER_WRITE);
      case ZIP_SOURCE_SEEK_WRITE:
        return self->Seek(data, len);
      case ZIP_SOURCE_TELL_WRITE: {
        const off_t at = ftello(self->file);
        return at < 0 ? self->Failed(ZIP_ER_TELL) : static_cast<zip_int64_t>(at);
      }
      case ZIP_SOURCE_COMMIT_WRITE:
        return std::fflush(self->file) == 0 ? 0 : self->Failed(ZIP_ER_WRITE);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->zerror, data, len);
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_READ:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_SEEK:
      case ZIP_SOURCE_TELL:
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_STAT,
            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
            ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
            ZIP_SOURCE_REMOVE, -1);
      default:
        zip_error_set(&self->zerror, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

ZipWriter::ZipWriter(const std::filesystem::path& target) : target_(target) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  try {
    temp_ = platform::CreateTempFile(folder.string());
    temp_guard_.emplace(temp_);
  } catch (const platform::Exception& e) {
    throw EXlsxError("Cannot save workbook " + Quoted(target.string()) + ": " + e.Message());
  }
  target_file_ = std::make_unique<Target>(temp_);
  if (!target_file_->file) {
    const std::string why = std::strerror(errno);
    ::unlink(temp_.c_str());
    throw EXlsxError("Cannot save workbook " + Quoted(target.string()) + ": " + why);
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(&Target::Callback, target_file_.get(), &error);
  if (src) archive_ = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error);
  const std::string why = zip_error_strerror(&error);
  zip_error_fini(&error);
  if (!archive_) {
    if (src) zip_source_free(src);
    ::unlink(temp_.c_str());
    throw EXlsxError("Cannot save workbook " + Quoted(target.string()) + ": " + why);
  }
}

ZipWriter::~ZipWriter() {
  if (committed_) return;
  if (archive_) zip_discard(archive_);
  ::unlink(temp_.c_str());
}

void ZipWriter::Fail(const std::string& what) {
  throw EXlsxError("Cannot save workbook " + Quoted(target_.string()) + ": " + what);
}

void ZipWriter::AddSource(std::string_view name, void* source, bool compress) {
  auto* src = static_cast<zip_source_t*>(source);
  const std::string n(name);
  const zip_int64_t index = zip_file_add(archive_, n.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(src);
    Fail("cannot add part " + n + ": " + zip_strerror(archive_));
  }
  if (compress) zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDeflateLevel);
}

namespace {

// True when the entry's packed bytes are all in the file, as many as its directory declares.
bool PackedBytesPresent(zip* archive, std::int64_t index, std::uint64_t packed) {
  const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(
      zip_fopen_index(archive, static_cast<zip_uint64_t>(index), ZIP_FL_COMPRESSED), &zip_fclose);
  if (!f) return false;
  char buffer[64 * 1024];
  std::uint64_t got = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(f.get(), buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::uint64_t>(n);
  }
  return got == packed;
}

}  // namespace

void ZipWriter::CopyRaw(const ZipReader& source, std::string_view name) {
  const std::int64_t index = source.Index(name);
  if (index < 0) Fail("the source has no part " + std::string(name));
  // A raw copy would keep a size that disagrees with the data: such a part is packed anew.
  if (source.Misdeclared(name)) return Add(name, source.Read(name));
  zip_stat_t st;
  zip_stat_init(&st);
  zip_stat_index(source.Handle(), static_cast<zip_uint64_t>(index), 0, &st);
  // A part never read whose directory overstates its packed size would fail the whole save:
  // such a part is read (to the end of its stream, vouched for by its CRC) and packed anew.
  if ((st.valid & ZIP_STAT_COMP_SIZE) && !PackedBytesPresent(source.Handle(), index, st.comp_size))
    return Add(name, source.Read(name));
  zip_source_t* src = zip_source_zip(archive_, source.Handle(), static_cast<zip_uint64_t>(index), ZIP_FL_COMPRESSED, 0, -1);
  if (!src) Fail("cannot copy part " + std::string(name) + ": " + zip_strerror(archive_));
  const std::string n(name);
  const zip_int64_t added = zip_file_add(archive_, n.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (added < 0) {
    zip_source_free(src);
    Fail("cannot copy part " + n + ": " + zip_strerror(archive_));
  }
  if ((st.valid & ZIP_STAT_COMP_METHOD))
    zip_set_file_compression(archive_, static_cast<zip_uint64_t>(added), st.comp_method, 0);
  if ((st.valid & ZIP_STAT_MTIME)) zip_file_set_mtime(archive_, static_cast<zip_uint64_t>(added), st.mtime, 0);
}

void ZipWriter::Add(std::string_view name, std::string content) {
  // A buffer of known size: its entry needs no 64-bit size fields. The writer keeps the bytes
  // until the archive is written.
  buffers_.push_back(std::make_unique<std::string>(std::move(content)));
  const std::string& data = *buffers_.back();
  zip_source_t* src = zip_source_buffer(archive_, data.data(), data.size(), 0);
  if (!src) Fail("out of memory");
  AddSource(name, src, true);
}

void ZipWriter::AddStream(std::string_view name, ChunkProducer producer) {
  auto stream = std::make_unique<Stream>(std::move(producer));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(&Stream::Callback, stream.get(), &error);
  zip_error_fini(&error);
  if (!src) Fail("out of memory");
  streams_.push_back(std::move(stream));
  AddSource(name, src, false);  // deflated already: the source says so
}

void ZipWriter::Commit() {
  struct stat old {};
  const bool had_target = ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (zip_close(archive_) != 0) {
    for (const auto& s : streams_)
      if (s->error) std::rethrow_exception(s->error);
    Fail(zip_strerror(archive_));
  }
  archive_ = nullptr;
  if (!target_file_->Close()) Fail(std::strerror(errno));
  // The temporary file is 0600: the target keeps its permissions, a new one gets a new file's.
  ::chmod(temp_.c_str(), had_target ? old.st_mode & 07777 : platform::NewFileMode());
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail(std::strerror(errno));
  committed_ = true;
}

}  // namespace brelix::xlsx
