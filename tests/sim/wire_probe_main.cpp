// sim_wire_probe: a separate process that drives libcapi20 against a given
// HOME, so that the tests can watch what the library puts on the wire.
//   sim_wire_probe <home> <other-home>
// Prints "key value" lines.
#include <capi20.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Walks one application through a whole session: register, query, send a listen request and a data
// packet, read two answers, register again under another HOME, release. Library results are
// printed rather than turned into an exit status, so 2 only means that an argument is missing.
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  setenv("HOME", argv[1], 1);
  std::printf("installed %u\n", capi20_isinstalled());
  unsigned appl = 0;
  const unsigned registered = capi20_register(3, 5, 1024, &appl);
  std::printf("register %u\n", registered);
  std::printf("appl %u\n", appl);
  unsigned char buf[128];
  // The 0xEE filling makes a byte the library did not write show up as "ee" in the printed line,
  // where a zero could pass for an answer.
  std::memset(buf, 0xEE, sizeof buf);
  unsigned info = capi20_get_profile(0, buf);
  std::printf("profile0 %u %02x%02x%02x\n", info, buf[0], buf[1], buf[2]);
  std::memset(buf, 0xEE, sizeof buf);
  info = capi20_get_profile(1, buf);
  std::printf("profile1 %u %02x%02x%02x%02x %02x\n", info, buf[0], buf[1], buf[2], buf[3], buf[64]);
  // Zeros here, since the buffer is printed with %s: if nothing is written, it prints as an empty
  // string.
  std::memset(buf, 0, sizeof buf);
  capi20_get_manufacturer(1, buf);
  std::printf("manufacturer %s\n", buf);
  std::memset(buf, 0, sizeof buf);
  capi20_get_serial_number(1, buf);
  std::printf("serial %s\n", buf);
  std::memset(buf, 0xEE, sizeof buf);
  capi20_get_version(1, buf);
  // The version is four 32-bit numbers, lowest byte first, so offsets 0, 4, 8 and 12 give the low
  // byte of each.
  std::printf("version %02x%02x%02x%02x\n", buf[0], buf[4], buf[8], buf[12]);

  _cmsg m;
  unsigned char msg[256];
  capi_fill_LISTEN_REQ(&m, appl, 7, 1, 0, 0x10000, 0, nullptr, nullptr);
  capi_cmsg2message(&m, msg);
  info = capi20_put_message(appl, msg);
  std::printf("put_listen %u\n", info);
  unsigned char data[5] = {'A', 'B', 'C', 'D', 'E'};
  capi_fill_DATA_B3_REQ(&m, appl, 8, 0x10101, data, 5, 3, 0);
  capi_cmsg2message(&m, msg);
  info = capi20_put_message(appl, msg);
  std::printf("put_data %u\n", info);
  // A round without a message uses up one of the two tries, after waiting up to five seconds.
  for (int i = 0; i < 2; ++i) {
    timeval tv{5, 0};
    capi20_waitformessage(appl, &tv);
    unsigned char* in = nullptr;
    if (capi20_get_message(appl, &in) != 0) {
      std::printf("get none\n");
      continue;
    }
    // Bytes 4 and 5 of a CAPI message are command and subcommand; 0x86 0x82 is DATA_B3_IND, the
    // one message here whose payload is printed.
    if (in[4] == 0x86 && in[5] == 0x82) {
      // The payload lies outside the message. Its address is taken from the 64-bit field at offset
      // 22, as the 32-bit field at offset 12 cannot hold a 64-bit pointer.
      const unsigned char* p = reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(CAPIMSG_U64(in, 22)));
      std::printf("data_ind appl %u len %u bytes %.*s\n", CAPIMSG_APPID(in), CAPIMSG_DATALEN(in), CAPIMSG_DATALEN(in), p);
    } else {
      std::printf("get %02x%02x appl %u\n", in[4], in[5], CAPIMSG_APPID(in));
    }
  }
  // The configuration is read once per process.
  setenv("HOME", argv[2], 1);
  unsigned second = 0;
  // The first application is still registered at this point, so the library is in use while HOME
  // already names the other folder.
  info = capi20_register(3, 5, 1024, &second);
  std::printf("register2 %u\n", info);
  capi20_release(second);
  info = capi20_release(appl);
  std::printf("release %u\n", info);
  std::fflush(stdout);
  return 0;
}
