% N = 4: bit-channel error probability, mean LLR; Gaussian approximation, BPSK on AWGN, Es/N0 = 0 dB; records in construction order, first split on the most significant bit
0.23914047293856214, 1.005560954;
0.065438410452608078, 4.564146444;
0.044490043187368475, 5.785458046;
0.0023388674905236327, 16;
