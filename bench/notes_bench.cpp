// The notes store at scale: one row per store command as now / limit / ratio,
// five runs each, every run of the command followed by a run of its limit; the
// ratio is the median of the five paired ratios.
//
//   notes_update  against a durable write (write, fsync, rename, fsync folder)
//                 of the note file and of the index
//   notes_list    against reading the index file (the list, and the list as
//                 the command answers it: compact JSON text; also the first
//                 answer after start-up, which reads and parses the index)
//   notes_get     against reading the note file
//   notes_create  at 1,000, 5,000 and 10,000 stored notes, against the
//                 update's limit at that size
//
//   notes_bench [NOTES]     (default 10,000)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/ids.h"
#include "core/time.h"
#include "services/notes/files.h"
#include "services/notes/ops.h"
#include "services/notes/store.h"
#include "services/notes/text.h"

namespace {

namespace fs = std::filesystem;
using namespace zv;

class NoRecycleBin : public platform::RecycleBin {
 public:
  core::Status move_to_recycle_bin(const fs::path&) override { return {}; }
};

std::string note_text(int i) {
  return "# Note number " + std::to_string(i) + "\n\nSome **text** of the note, a [link](x.md) and more words.\n";
}

// A data directory of `count` notes, a quarter of them in one category.
struct Store {
  fs::path root;
  config::AppPaths paths;
  std::vector<std::string> ids;

  explicit Store(int count) {
    root = fs::temp_directory_path() / ("zv-notes-bench-" + core::new_uuid_v4());
    paths.config_dir = root / "config";
    paths.data_dir = root / "data";
    fs::create_directories(paths.data_dir / "notes" / "work");
    std::vector<services::NoteMetadata> notes;
    notes.reserve(static_cast<std::size_t>(count));
    const core::Timestamp now = core::now_utc();
    for (int i = 0; i < count; ++i) {
      services::NoteMetadata m;
      m.id = core::new_uuid_v4();
      m.title = "Note number " + std::to_string(i);
      m.file_name = services::make_note_file_name(m.id, m.title);
      m.category = i % 4 == 0 ? "work" : "";
      const std::string content = note_text(i);
      m.created_at = m.updated_at = now - std::chrono::seconds(i);
      m.word_count = services::count_note_words(content);
      m.preview = services::make_note_preview(content, std::string("markdown"));
      m.format = "markdown";
      std::ofstream(*services::note_file_path(paths, m.file_name, m.category), std::ios::binary) << content;
      ids.push_back(m.id);
      notes.push_back(std::move(m));
    }
    (void)services::save_metadata(paths, notes);
  }
  ~Store() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path index() const { return paths.data_dir / "metadata.json"; }
};

double seconds_of(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Five runs, each of `inner` calls of `f` followed by `inner` calls of `limit`,
// so that a change of the machine's load meets both alike: the medians of
// both, and the median of the five ratios.
struct Paired {
  double now = 0, limit = 0, ratio = 0;
};

Paired paired(int inner, const std::function<void()>& f, const std::function<void()>& limit) {
  std::vector<double> nows, limits, ratios;
  for (int r = 0; r < 5; ++r) {
    const double n = seconds_of([&] {
                       for (int i = 0; i < inner; ++i) f();
                     }) /
                     inner;
    const double l = seconds_of([&] {
                       for (int i = 0; i < inner; ++i) limit();
                     }) /
                     inner;
    nows.push_back(n);
    limits.push_back(l);
    ratios.push_back(n / l);
  }
  for (auto* v : {&nows, &limits, &ratios}) std::sort(v->begin(), v->end());
  return {nows[2], limits[2], ratios[2]};
}

void row(const std::string& name, const Paired& p, const std::string& limit_name) {
  std::printf("%-28s %10.3f ms %10.3f ms %8.2fx  (%s; median of the paired ratios)\n", name.c_str(), p.now * 1e3,
              p.limit * 1e3, p.ratio, limit_name.c_str());
}

void fail(const char* what) {
  std::fprintf(stderr, "%s failed\n", what);
  std::exit(1);
}

// A durable write of the note file and the index, as large as they are now,
// each into the folder of the real one (a folder of thousands of notes costs
// more to change than an empty one).
std::function<void()> durable_write(const Store& s, const std::string& note) {
  const fs::path note_file = s.paths.data_dir / "notes" / "bench-limit.md";
  const fs::path index_file = s.paths.data_dir / "bench-limit.json";
  auto index_bytes = std::make_shared<std::string>(fs::file_size(s.index()), 'x');
  return [note_file, index_file, note, index_bytes] {
    if (!core::write_file_atomic(note_file, note) || !core::write_file_atomic(index_file, *index_bytes)) {
      fail("durable write");
    }
  };
}

// The answer as the first one after start-up gives it: before each run the
// index is written again with the same bytes, so that the store reads and
// parses it afresh (a new file identity) and makes every entry's compact text
// once (taken from the file's text where the entry is in the writer's form).
Paired first_answer(const Store& s) {
  auto bytes = core::read_file(s.index());
  if (!bytes) fail("reading the index");
  std::vector<double> nows, limits, ratios;
  for (int r = 0; r < 5; ++r) {
    if (!core::write_file_atomic(s.index(), *bytes)) fail("writing the index");
    const double n = seconds_of([&] {
      if (!services::list_notes_json(s.paths)) fail("notes_list as JSON");
    });
    const double l = seconds_of([&] {
      if (!core::read_file(s.index())) fail("reading the index");
    });
    nows.push_back(n);
    limits.push_back(l);
    ratios.push_back(n / l);
  }
  for (auto* v : {&nows, &limits, &ratios}) std::sort(v->begin(), v->end());
  return {nows[2], limits[2], ratios[2]};
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10'000;
  NoRecycleBin bin;
  const std::string heading = "at " + std::to_string(count) + " notes";
  std::printf("%-28s %13s %13s %9s\n", heading.c_str(), "now", "limit", "ratio");
  {
    Store s(count);
    const std::string id = s.ids[s.ids.size() / 2];
    const std::size_t at = s.ids.size() / 2;
    const std::string title = "Note number " + std::to_string(at);
    int round = 0;
    (void)services::list_notes(s.paths);  // the first call reads the index as a cold start does

    const auto update = paired(
        3,
        [&] {
          services::SaveNoteRequest request{title, note_text(static_cast<int>(at)) + std::to_string(round++), "",
                                            std::nullopt};
          if (!services::update_note(s.paths, id, request, bin)) fail("notes_update");
        },
        durable_write(s, note_text(0)));
    row("notes_update", update, "durable write of note + index");

    const auto list = paired(
        3,
        [&] {
          auto l = services::list_notes(s.paths);
          if (!l || l->size() != s.ids.size()) fail("notes_list");
        },
        [&] {
          if (!core::read_file(s.index())) fail("reading the index");
        });
    row("notes_list", list, "reading the index file");

    const auto answer = paired(
        3,
        [&] {
          if (!services::list_notes_json(s.paths)) fail("notes_list as JSON");
        },
        [&] {
          if (!core::read_file(s.index())) fail("reading the index");
        });
    row("notes_list as answered", answer, "reading the index file");
    row("notes_list first answer", first_answer(s), "reading the index file");

    auto meta = services::find_note_metadata(s.paths, id);
    if (!meta) fail("finding the note");
    const fs::path note_file = *services::note_file_path(s.paths, meta->file_name, meta->category);
    const auto get = paired(
        20,
        [&] {
          if (!services::get_note(s.paths, id)) fail("notes_get");
        },
        [&] {
          if (!core::read_file(note_file)) fail("reading the note");
        });
    row("notes_get", get, "reading the note file");
  }
  for (int size : {count / 10, count / 2, count}) {
    Store s(size);
    (void)services::list_notes(s.paths);
    int n = 0;
    const auto create = paired(
        3,
        [&] {
          services::SaveNoteRequest request{"Created " + std::to_string(n), note_text(n), "", std::nullopt};
          ++n;
          if (!services::create_note(s.paths, request)) fail("notes_create");
        },
        durable_write(s, note_text(0)));
    row("notes_create at " + std::to_string(size), create, "durable write of note + index");
  }
  return 0;
}
