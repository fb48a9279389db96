// The record of the packets Vyx marked or made itself: each rewritten
// packet and each error packet, by name and by what tells the file apart
// (inode, size, time of last change). A packet that arrives with Vyx's
// product code is skipped only when the record knows it: anyone can set
// one header byte, or write a header from the system to itself, but no
// sender can make a file the record knows.
//
// The record lives beside the statistics file, out of the mailer's reach.
// A file's line is on disk before the file carries the mark or takes the
// name it vouches for (what the file will be is known beforehand: a header
// rewritten in place keeps inode and size and gets its time back, a file
// renamed keeps all three), so no stop and no lost write leaves a marked
// file the record does not know; a line whose file then never got its mark
// vouches for nothing, as only a marked file looks at the record. At the
// end of a run it is written afresh, without the packets no longer in the
// inbound. A record that is lost costs no message: the packets it knew are
// examined again (their notices may then be made twice, as after a run
// stopped by force).
#ifndef VYX_INBOUND_OWN_PACKETS_H_
#define VYX_INBOUND_OWN_PACKETS_H_

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/env.h"
#include "vyx/log/log.h"

namespace vyx {

struct own_packets {
  std::string path;  // the record; "" when none is kept
  std::unordered_map<std::string, file_identity> known;  // by file name
  // Names of the inbound when the pass began, and those noted since: what
  // the record keeps when it is written afresh.
  std::unordered_set<std::string> present;
  std::unique_ptr<File> journal;  // the record, open for appending
  std::string unwritable;  // why it could not be opened for appending
  // What the lines on disk vouch for, of files not yet marked or named.
  std::unordered_map<std::string, file_identity> vouched;
  // The record may end inside a line (a disk that filled up): the next
  // line written begins on a line of its own.
  bool cut = false;
  // The record could not be read, or a packet could not be added to it:
  // the reason, for the stop to report.
  std::string failure;
};

// The record kept beside the statistics file `stat_file`: its name with
// the extension .Own ("Vyx.Sta": "Vyx.Own"); "Vyx.Own" in the current
// directory without one.
std::string own_packets_path(const char* stat_file);

enum class own_read_status { read, none, failed };

// Reads the record at `path` (none there yet is an empty one) and opens it
// for appending; the reason in `why` when it failed.
own_read_status open_own_packets(Env& env, const std::string& path,
                                 own_packets& record, std::string* why);

// Whether the record knows the file `name` of the inbound as it is now.
bool is_own(const own_packets& record, const std::string& name,
            const file_identity& id);

// A file of the inbound at `now`, and what it will be once Vyx is done
// with it: under the name `then` (renamed, or the same path for a header
// rewritten in place), with the time of last change `*time` given back
// when `time` is set.
struct own_file {
  std::string now;
  std::string then;
  const timespec* time = nullptr;
};

// The lines for `files` are appended to the record, and synced when
// `sync`, before the files are marked or named: false, logged, when they
// may not be on disk (then the files must stay as they are and not take
// the names). Where no notice is at stake (a packet without an error
// packet), the write alone will do: a line a stop of the machine loses
// then costs a packet examined again, and nothing is made twice. True
// without a record kept; a line already written costs nothing.
bool vouch_own(Env& env, Log& log, own_packets& record,
               const std::vector<own_file>& files, bool sync);

// The file at `path` in the inbound is one Vyx has just marked or made: it
// is added to the record. Vouched for as it is, it costs no write; else
// its line is appended (a failure is kept in `failure`).
void note_own(Env& env, own_packets& record, const std::string& path);

// The name of a file of the inbound, as the record keys it: the path
// without its directory.
std::string own_name_of(const std::string& path);

// Writes the record afresh, with the packets in `present` only; false,
// with the reason, when it could not be.
bool rewrite_own_packets(Env& env, own_packets& record, std::string* why);

}  // namespace vyx

#endif  // VYX_INBOUND_OWN_PACKETS_H_
