// Command argument decoding: a page's argument object, decoded by every kind of
// parameter the command rows use, each under the keys the rows ask for.
#include "app/command_table.h"
#include "core/json/json.h"
#include "fuzz_input.h"
#include "services/notes/records.h"
#include "services/todos/todo_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  auto text = fuzz::text_of(data, size);
  app::Invocation inv;
  inv.command = "fuzz";
  // Both payload kinds of a real call are reached: text that parses becomes a JSON tree, anything
  // else is kept as a plain string, so the decoders also meet a payload with no members to look
  // up.
  if (auto value = json::parse_document(text)) {
    inv.payload = std::move(*value);
  } else {
    inv.payload = std::string(text);
  }
  // Each key goes through each decoder, including pairs no command would use, such as "height"
  // read as a list of texts. Results are dropped because a refusal is a valid outcome; only a
  // crash ends the run.
  for (std::string_view key : {"id", "text", "ids", "request", "alerts", "parentId", "pinned", "height", "date"}) {
    (void)app::text{key}.decode(inv, inv.command);
    (void)app::opt_text{key}.decode(inv, inv.command);
    (void)app::flag{key}.decode(inv, inv.command);
    (void)app::number{key}.decode(inv, inv.command);
    (void)app::text_list{key}.decode(inv, inv.command);
    (void)app::record<services::SaveNoteRequest>{key, &services::read_save_note_request}.decode(inv, inv.command);
    (void)app::record<services::UpdateTodoRequest>{key, &services::read_update_todo_request}.decode(inv, inv.command);
    (void)app::record<std::vector<services::ReminderAlert>>{key, &services::read_reminder_alerts}.decode(inv, inv.command);
  }
  (void)app::calling_window{}.decode(inv, inv.command);
  return 0;
}
