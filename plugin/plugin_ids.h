#pragma once
// The program identifiers TlkReport serves, and the registry keys through
// which the call server's settings find installed plug-ins.

inline constexpr const char* kRouterProgId = "TlkReport.TlkSimpleRouter";
inline constexpr const char* kReportProgId = "TlkReport.TlkReportApplication";
inline constexpr const char* kLcrPlugginKey = "SOFTWARE\\Telvanto\\LCRPluggin";
inline constexpr const char* kReportPlugginKey = "SOFTWARE\\Telvanto\\ReportPluggin";
