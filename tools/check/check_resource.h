// Resource and control identifiers of nivolta-check's window, shared by its
// resource script, its code and the tests that drive it.
#pragma once

#define NIVOLTA_CHECK_DIALOG 100
#define NIVOLTA_CHECK_REPORT 1001
#define NIVOLTA_CHECK_EVENT 1002
#define NIVOLTA_CHECK_SEND 1003
#define NIVOLTA_CHECK_ANSWER 1004
#define NIVOLTA_CHECK_COPY 1005
