#include "csf.h"

// No play mode here: -p runs csf-play (playerprogram.h).
int main(int argc, char** argv) { return quorel::CsfMain(argc, argv, nullptr); }
