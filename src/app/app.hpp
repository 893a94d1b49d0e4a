#pragma once

// The whole run, from start-up to the exit status.
int run_app(int argc, char** argv);
