// The incoming message record: where the fields of the message being
// examined lie in the inbound buffer. Nothing is copied; the positions are
// valid until the next message is read.
#ifndef VYX_MESSAGE_MESSAGE_H_
#define VYX_MESSAGE_MESSAGE_H_

#include <cstdint>

namespace vyx {

struct MessageState {
  uint8_t* incoming_msg_header = nullptr;
  uint8_t* incoming_msg_dateTime = nullptr;
  uint16_t incoming_msg_dateTime_len = 0;
  uint8_t* incoming_msg_toUserName = nullptr;
  uint16_t incoming_msg_toUserName_len = 0;
  uint8_t* incoming_msg_fromUserName = nullptr;
  uint16_t incoming_msg_fromUserName_len = 0;
  uint8_t* incoming_msg_subject = nullptr;
  uint16_t incoming_msg_subject_len = 0;
  uint8_t* incoming_msg_text = nullptr;
  uint16_t incoming_msg_text_len = 0;
  uint16_t incoming_msg_len = 0;
  char incoming_msg_area[256] = {};
  uint16_t incoming_msg_area_len = 0;
  int16_t net_mail = 0;
  uint16_t packet_message_count = 0;
  uint32_t message_start_time = 0;
};

}  // namespace vyx

#endif  // VYX_MESSAGE_MESSAGE_H_
