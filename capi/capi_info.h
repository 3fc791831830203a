#pragma once
// The CAPI 2.0 info values this system answers or looks for, each named by
// what the standard says it means, and the private error numbers reported
// beside them. The standard's class 0x10 is CAPI_REGISTER's; class 0x11
// that of every other operation (release, messages, the profile); class
// 0x20 that of a message refused for its state or its parameters.

namespace capi {

// A confirmation: processed, and the alert was already sent by another
// application.
inline constexpr unsigned kAlertAlreadySent = 0x0003;
// Up to this value an info only informs: the request was carried out.
inline constexpr unsigned kLastInformative = 0x0FFF;
// CAPI_REGISTER: no application id left.
inline constexpr unsigned kTooManyApplications = 0x1001;
// CAPI_REGISTER: not accepted because of an internal busy condition.
inline constexpr unsigned kRegisterBusy = 0x1007;
// CAPI_REGISTER: OS resource error.
inline constexpr unsigned kRegisterOsResourceError = 0x1008;
// The other operations: the queue is empty (no message came).
inline constexpr unsigned kQueueEmpty = 0x1104;
// The other operations: not accepted because of an internal busy condition.
inline constexpr unsigned kMessageBusy = 0x1107;
// The other operations: OS resource error.
inline constexpr unsigned kMessageOsResourceError = 0x1108;
// A message: not supported in the current state.
inline constexpr unsigned kNotInCurrentState = 0x2001;
// A message: illegal message parameter coding.
inline constexpr unsigned kIllegalParameterCoding = 0x2007;

}  // namespace capi

// Private error numbers, reported through OnError like CAPI info values.
enum : unsigned {
  ceDllNotLoaded = 0x6001,
  ceCapiNotInstalled = 0x6002,
  ceNotRegistered = 0x6004,
  ceNoAnswer = 0x6005,  // CAPI took a registration or query and did not answer in time
  ceLineBusy = 0x6006,
  ceNoHeldCall = 0x6007,
};
