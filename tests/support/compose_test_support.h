// Tests only: a sink that collects composed bytes in a string, a bad
// message held in memory with its check results and settings filled by
// hand, a reader that takes composed packed messages apart again, and the
// notes that join the parts of a split message.
#ifndef TESTS_SUPPORT_COMPOSE_TEST_SUPPORT_H_
#define TESTS_SUPPORT_COMPOSE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "tests/support/packet_builder.h"
#include "tests/support/text_match.h"
#include "vyx/check/check.h"
#include "vyx/inbound/message.h"
#include "vyx/inbound/packet.h"
#include "vyx/outbound/writer.h"

namespace vyx::testing {

class string_sink : public message_sink {
 public:
  void write(const void* data, uint16_t length) override {
    bytes.append(static_cast<const char*>(data), length);
  }
  std::string bytes;
};

inline byte_view view_of(const std::string& s, size_t at, size_t len) {
  byte_view v;
  v.data = reinterpret_cast<const uint8_t*>(s.data()) + at;
  v.len = static_cast<uint16_t>(len);
  return v;
}

// The default bad message: an echo message with an origin line, a SEEN-BY
// and a PATH line.
inline MessageFields routed_echo(const std::string& body = "Hello there.\r") {
  return echo_message("TEST.ECHO", body +
                                       " * Origin: Somewhere (2:200/5)\r"
                                       "SEEN-BY: 200/5\r\x01PATH: 200/5\r");
}

// A bad message in place, as the reader and the checks would leave it: the
// view points into `bytes`; the routing block, area and return address are
// found here as the checks would find them in these simple texts.
class bad_message {
 public:
  explicit bad_message(const MessageFields& f = routed_echo())
      : fields(f), bytes(message_bytes(f)) {
    size_t at = packed_message_header_size;
    view.header = reinterpret_cast<const uint8_t*>(bytes.data());
    byte_view* strings[] = {&view.dateTime, &view.toUserName,
                            &view.fromUserName, &view.subject};
    for (byte_view* s : strings) {
      size_t nul = bytes.find('\0', at);
      *s = view_of(bytes, at, nul - at);
      at = nul + 1;
    }
    size_t nul = bytes.find('\0', at);
    size_t end = nul == std::string::npos ? bytes.size() : nul + 1;
    view.text = view_of(bytes, at, end - at);
    view.len = static_cast<uint16_t>(end);
    text_start = at;
    std::string text = bytes.substr(at, end - at);

    checks.active_message_info = &settings;
    if (text.compare(0, 5, "AREA:") == 0) {
      size_t cr = text.find('\r');
      checks.area = view_of(bytes, at + 5, (cr == std::string::npos ? text.size() : cr) - 5);
    }
    size_t origin = std::string::npos;
    for (const char* marker : {"\r * Origin:", "\r # Origin:"}) {
      size_t p = text.find(marker);
      if (p != std::string::npos && (origin == std::string::npos || p < origin))
        origin = p;
    }
    if (origin != std::string::npos) {
      checks.scan.in_control_area = true;
      checks.scan.routing_offset = static_cast<uint16_t>(origin + 1);
      checks.scan.routing_length =
          static_cast<uint16_t>(text.size() - origin - 1);
    }
    checks.return_to.zone = 2;
    checks.return_to.net = 200;
    checks.return_to.node = 5;
    checks.return_address_set = true;

    settings.System_Zone = 2;
    settings.System_Net = 100;
    settings.System_Node = 1;
    settings.System_Domain = domain.data();
    settings.System_Sysop = sysop.data();
    settings.Info_Message_Pass_Subject = subject.data();
    settings.Message_Length = 16000;
  }
  bad_message(const bad_message&) = delete;
  bad_message& operator=(const bad_message&) = delete;

  void add_reason(const std::string& text) {
    // Beyond the 32 kept texts only the count grows, so the composers'
    // own bound is tried too.
    failure_record& f = checks.failures;
    if (f.n_edit_failures < max_failure_reasons)
      std::snprintf(f.failure_reasons[f.n_edit_failures], max_reason_length + 1,
                    "%s", text.c_str());
    ++f.n_edit_failures;
  }
  // The message's text as it stands (its NUL included when it has one).
  std::string text() const {
    return std::string(reinterpret_cast<const char*>(view.text.data),
                       view.text.len);
  }
  std::string routing() const {
    if (!checks.scan.in_control_area) return "";
    return text().substr(checks.scan.routing_offset);
  }

  MessageFields fields;
  std::string bytes;
  size_t text_start = 0;
  message_view view;
  check_result checks{};
  message_settings settings{};
  std::string domain = "fidonet";
  std::string sysop = "Ann Sysop";
  std::string subject = "Your message";
};

// The notes that end a part of a split information message or saved copy
// and begin the next.
inline const std::string continued_in = "\r(Continued in next message)\r";
inline const std::string continued_from =
    "(Continued from previous message)\r\r";

// One packed message as composed.
struct created_message {
  uint16_t type = 0, origNode = 0, destNode = 0, origNet = 0, destNet = 0,
           attribute = 0, cost = 0;
  std::string date, to, from, subject;
  std::string text;  // without its NUL
  size_t size = 0;   // type word to NUL, inclusive
};

// Takes `bytes` apart into packed messages of type 2, each ending with its
// text's NUL; a failed expectation when anything is left over or cut.
inline std::vector<created_message> parse_created(const std::string& bytes) {
  std::vector<created_message> out;
  size_t at = 0;
  while (at < bytes.size()) {
    created_message m;
    size_t start = at;
    if (bytes.size() - at < packed_message_header_size) {
      ADD_FAILURE() << "cut fixed part at " << at;
      return out;
    }
    uint16_t* fields[] = {&m.type,    &m.origNode,  &m.destNode, &m.origNet,
                          &m.destNet, &m.attribute, &m.cost};
    for (size_t i = 0; i < 7; ++i) *fields[i] = get_le16(bytes, at + 2 * i);
    EXPECT_EQ(m.type, 2) << "message at " << at;
    if (m.type != 2) return out;
    at += packed_message_header_size;
    std::string* strings[] = {&m.date, &m.to, &m.from, &m.subject, &m.text};
    for (std::string* s : strings) {
      size_t nul = bytes.find('\0', at);
      if (nul == std::string::npos) {
        ADD_FAILURE() << "no NUL after " << at;
        return out;
      }
      *s = bytes.substr(at, nul - at);
      at = nul + 1;
    }
    m.size = at - start;
    out.push_back(m);
  }
  return out;
}

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_COMPOSE_TEST_SUPPORT_H_
