-- One measurement in a headless Ardour session (ardour7-lua): a MIDI track whose instrument is
-- the plug-in named by KB_TYPE ("VST3" or "LV2") and KB_NAME, fed by the "Kelpa Bench Pattern"
-- generator (keys 36 to KB_LAST_KEY), the Dummy backend at 48 kHz with KB_BLOCK-frame cycles.
-- After KB_WARMUP seconds it measures KB_SECONDS of real time: the process's CPU time (all its
-- threads) and Ardour's DSP load, and prints one line "RESULT cpu=<s> dsp=<%> ...".
-- KB_PRESET names a preset of the plug-in to load first (empty: its defaults). Run by
-- bench/plugin/ardour_ratio.py, which prepares the private HOME it needs.
local function env (name, default)
	local v = os.getenv (name)
	if v == nil or v == "" then return default end
	return v
end

local kind = env ("KB_TYPE", "VST3")
local name = env ("KB_NAME", "Kelpa")
local preset = env ("KB_PRESET", "")
local lastKey = tonumber (env ("KB_LAST_KEY", "43"))
local seconds = tonumber (env ("KB_SECONDS", "10"))
local warmup = tonumber (env ("KB_WARMUP", "2"))
local block = tonumber (env ("KB_BLOCK", "1024"))
local dir = env ("KB_SESSION_DIR", "/tmp/kelpa-ardour-bench")

local function fail (msg)
	print ("RESULT error=" .. msg)
	os.exit (1)
end

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if not backend then fail ("no-dummy-backend") end
AudioEngine:set_sample_rate (48000)
AudioEngine:set_buffer_size (block)

local session = create_session (dir, "bench", 48000)
if not session then fail ("no-session") end

-- KB_TYPE "none": the track without an instrument (what Ardour itself spends).
local pinfo = nil
if kind ~= "none" then
	local ptype = kind == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if p.type == ptype and p.name == name then pinfo = p end
	end
	if not pinfo then fail ("plugin-not-found:" .. name) end
end

local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
	ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, pinfo or ARDOUR.PluginInfo (), nil, nil, 1, "inst",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local track = tracks:front ()

if preset ~= "" then
	local plug = track:the_instrument ():to_insert ():plugin (0)
	local rec = plug:preset_by_label (preset)
	if not rec or not rec.valid then fail ("preset-not-found:" .. preset) end
	plug:load_preset (rec)
end

local gen = ARDOUR.LuaAPI.new_luaproc (Session, "Kelpa Bench Pattern")
if gen:isnil () then fail ("no-generator-script") end
track:add_processor_by_index (gen, 0, nil, true)
ARDOUR.LuaAPI.set_processor_param (gen, 0, lastKey)

ARDOUR.LuaAPI.usleep (math.floor (warmup * 1e6))
local c0 = os.clock ()
local steps = math.floor (seconds * 10)
local dsp, peak, level = 0, 0, -200
for i = 1, steps do
	ARDOUR.LuaAPI.usleep (100000)
	local d = AudioEngine:get_dsp_load ()
	dsp = dsp + d
	if d > peak then peak = d end
	-- The track's loudest audio output (dB): the pattern must sound. The meter's MIDI
	-- channels come first.
	local meter = track:peak_meter ()
	local midi = meter:input_streams ():n_midi ()
	for c = midi, meter:input_streams ():n_total () - 1 do
		local l = meter:meter_level (c, ARDOUR.MeterType.MeterPeak)
		if l > level then level = l end
	end
end
local c1 = os.clock ()
print (string.format ("RESULT cpu=%.4f dsp=%.3f peak=%.3f level=%.1f", c1 - c0, dsp / steps, peak, level))
Session:save_state ("", false, false, false, false, false)
close_session ()
