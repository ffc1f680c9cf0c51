#pragma once
// The programs' version as the build found it: the project version, with the
// git position appended when built from a checkout (e.g. "0.1-gabc1234").

namespace zelvo {

const char* ProgramVersion();

}  // namespace zelvo
