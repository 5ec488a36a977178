#pragma once
// At start: a run that the program did not end (a crash, a kill, a power loss)
// is offered, resumed or left alone as "[Run] Resume=" says.

namespace psu {

struct Program;

// The newest open journal in the data folder, when it is recent: "ask" asks,
// "auto" resumes, "never" leaves it. A journal that cannot be read is named on
// standard error and in the communication log (and in a box when asking) and
// left alone. True when a run was resumed: it connects to the run's supply.
bool offerRunResume(Program& program);

}  // namespace psu
