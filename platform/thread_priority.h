#pragma once
// Running a thread behind the others.

namespace pivora {

// The calling thread gives way to the program's other threads (the window's
// among them) when the processor is busy; its work still uses every idle
// core. Nothing happens where the system does not allow it.
void lowerThisThreadsPriority();

}  // namespace pivora
