// The notes store with 10,000 notes: notes_list, and notes_update against the
// raw cost of writing, syncing and renaming one file as large as the index,
// measured side by side in the same loop (counter "ratio").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/ids.h"
#include "core/time.h"
#include "services/notes/notes_files.h"
#include "services/notes/notes_ops.h"
#include "services/notes/notes_store.h"
#include "services/notes/notes_text.h"

namespace {

namespace fs = std::filesystem;
using namespace zv;

constexpr int kNotes = 10'000;

class NoRecycleBin : public platform::RecycleBin {
 public:
  core::Status move_to_recycle_bin(const fs::path&) override { return {}; }
};

struct Store {
  fs::path root;
  config::AppPaths paths;
  std::string sample_id;
  std::uintmax_t index_size = 0;

  Store() {
    root = fs::temp_directory_path() / ("zv-notes-bench-" + core::new_uuid_v4());
    paths.config_dir = root / "config";
    paths.data_dir = root / "data";
    fs::create_directories(paths.data_dir / "notes" / "work");
    std::vector<services::NoteMetadata> notes;
    notes.reserve(kNotes);
    const core::Timestamp now = core::now_utc();
    for (int i = 0; i < kNotes; ++i) {
      services::NoteMetadata m;
      m.id = core::new_uuid_v4();
      m.title = "Note number " + std::to_string(i);
      m.file_name = services::make_note_file_name(m.id, m.title);
      m.category = i % 4 == 0 ? "work" : "";
      const std::string content = "# " + m.title + "\n\nSome **text** of the note, a [link](x.md) and more words.\n";
      m.created_at = m.updated_at = now - std::chrono::seconds(i);
      m.word_count = services::count_note_words(content);
      m.preview = services::make_note_preview(content, std::string("markdown"));
      m.format = "markdown";
      auto path = services::note_file_path(paths, m.file_name, m.category);
      std::ofstream(*path, std::ios::binary) << content;
      notes.push_back(std::move(m));
    }
    sample_id = notes[kNotes / 2].id;
    (void)services::save_metadata(paths, notes);
    index_size = fs::file_size(paths.data_dir / "metadata.json");
  }
  ~Store() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Store& store() {
  static Store s;
  return s;
}

// write + fsync + close + rename of one file of `size` bytes.
void raw_write_sync_rename(const fs::path& dir, const std::string& bytes) {
  const fs::path tmp = dir / "raw.tmp";
  const fs::path target = dir / "raw.json";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  ::rename(tmp.c_str(), target.c_str());
}

void BM_NotesList(benchmark::State& state) {
  Store& s = store();
  for (auto _ : state) {
    auto list = services::list_notes(s.paths);
    if (!list || list->size() != static_cast<std::size_t>(kNotes)) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(list);
  }
  state.counters["notes"] = kNotes;
}

void BM_NotesUpdateVsRawWrite(benchmark::State& state) {
  Store& s = store();
  NoRecycleBin bin;
  const fs::path raw_dir = s.root / "raw";
  fs::create_directories(raw_dir);
  const std::string raw_bytes(s.index_size, 'x');
  double update_seconds = 0;
  double raw_seconds = 0;
  int round = 0;
  for (auto _ : state) {
    services::SaveNoteRequest request{"Note number 5000", "edited text " + std::to_string(round++), "", std::nullopt};
    auto t0 = std::chrono::steady_clock::now();
    auto saved = services::update_note(s.paths, s.sample_id, request, bin);
    auto t1 = std::chrono::steady_clock::now();
    raw_write_sync_rename(raw_dir, raw_bytes);
    auto t2 = std::chrono::steady_clock::now();
    if (!saved) state.SkipWithError("update failed");
    const double u = std::chrono::duration<double>(t1 - t0).count();
    update_seconds += u;
    raw_seconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(u);
  }
  state.counters["index_bytes"] = static_cast<double>(s.index_size);
  state.counters["raw_ms"] = benchmark::Counter(raw_seconds * 1e3 / static_cast<double>(state.iterations()));
  state.counters["ratio"] = raw_seconds > 0 ? update_seconds / raw_seconds : 0;
}

BENCHMARK(BM_NotesList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesUpdateVsRawWrite)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
