ardour {
	["type"]    = "dsp",
	name        = "Kelpa Bench Pattern",
	category    = "Utility",
	license     = "MIT",
	author      = "Kelpa",
	description = [[The process benchmark's pattern as MIDI: keys 36 up to 43 (or 36 alone) on every sixteenth at 120 BPM, velocity 102, each released half a sixteenth later. Counts samples from its start, whatever the transport does.]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end

function dsp_params ()
	return { { ["type"] = "input", name = "Last key", min = 36, max = 43, default = 43, integer = true } }
end

local rate = 48000
local pos = 0

function dsp_init (r)
	rate = r
	pos = 0
end

function dsp_run (_, _, n_samples)
	local half = math.floor (rate * 60 / 120 / 8 + 0.5) -- half a sixteenth
	local last = math.floor (CtrlPorts:array ()[1])
	local cnt = 1
	-- The first half-sixteenth boundary at or after pos; events inside this cycle.
	local t = math.floor ((pos + half - 1) / half) * half
	while t < pos + n_samples do
		local on = (math.floor (t / half) % 2) == 0
		for key = 36, last do
			midiout[cnt] = { ["time"] = t - pos + 1, ["data"] = on and { 0x90, key, 102 } or { 0x80, key, 0 } }
			cnt = cnt + 1
		end
		t = t + half
	end
	pos = pos + n_samples
end
