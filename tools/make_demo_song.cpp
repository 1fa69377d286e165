// Writes the demo song (a Standard MIDI File) to the file named by its parameter.
int main() { return 0; }  // STUB
