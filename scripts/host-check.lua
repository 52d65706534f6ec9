-- Run by scripts/host-check.sh inside Ardour's headless Lua host, once to build and
-- save a session with one product on a track ("create"), then in new processes to
-- load that session again ("reload"). Everything comes in through the environment;
-- lines starting with "@" are read by the shell script, the rest is log. For the gate a
-- third mode ("latency", below) switches Look-ahead while the track plays.
--
-- The track plays Ardour's own sine generator into the product. A product is checked by
-- its level ("level": read from the track's peak meter while the dummy backend runs in real
-- time) or by how far its right channel lags the left ("lag": measured by our probe,
-- scripts/host-check-probe.lua, placed after the product). Before that, every parameter
-- Ardour lists is set to two values and read back.

local mode         = os.getenv("HC_MODE")
local session_dir  = os.getenv("HC_SESSION_DIR")
local session_name = os.getenv("HC_SESSION_NAME")
local format       = os.getenv("HC_FORMAT")          -- "VST3" or "VST2"
local plugin_path  = os.getenv("HC_PLUGIN_PATH")     -- the installed bundle or library
local product      = os.getenv("HC_PRODUCT")
local kind         = os.getenv("HC_KIND") or "level" -- "level" or "lag"
local param_name   = os.getenv("HC_PARAM")
local value_a      = tonumber(os.getenv("HC_VALUE_A"))
local value_b      = tonumber(os.getenv("HC_VALUE_B"))
-- level: the change in dB from A to B; lag: the lag in samples at A and at B.
local expect_a     = tonumber(os.getenv("HC_EXPECT_A"))
local expect_b     = tonumber(os.getenv("HC_EXPECT_B") or "")
local tolerance_db = tonumber(os.getenv("HC_TOLERANCE_DB") or "0.5")
local sine_hz      = tonumber(os.getenv("HC_SINE_HZ") or "") -- level checks: the generator's frequency, when given
local tolerance_lag = 1.0 -- samples
local saved_measure = tonumber(os.getenv("HC_SAVED_MEASURE") or "")
-- "1": drop the host's own copy of every plug-in parameter value from the session
-- file before loading, so only the product's saved state can bring the value back.
local state_only   = os.getenv("HC_STATE_ONLY") == "1"

local track_name   = "Host check"
local signal_db    = -12.0   -- generator level; well above the meter's floor
local lag_sine_hz  = 40.0    -- for lags: a period (1,200 samples at 48 kHz) longer than any lag checked
local settle_s     = 2.0     -- lets the generator's smoothing and the meter's falloff settle
local probe_name   = "Corvid Host Check Probe"

local function emit(...) print("@" .. table.concat({ ... }, " ")) end

local function finish(ok, reason)
	emit("RESULT", ok and "PASS" or "FAIL", reason)
	if Session then close_session() end
	quit()
end

local function plugin_type()
	if format == "VST3" then return ARDOUR.PluginType.VST3 end
	return ARDOUR.PluginType.LXVST
end

local function fmt(x) return string.format("%.2f", x) end
local function val(x) return string.format("%.6g", x) end

-- Values as the host holds them (single precision), relative for plain values.
local function same_value(a, b) return math.abs(a - b) <= 0.001 * math.max(1, math.abs(b)) end
-- The same within a parameter's range, however small its values.
local function same_in_range(a, b, d)
	return math.abs(a - b) <= 0.001 * math.abs(b) + 1e-5 * math.abs(d.upper - d.lower)
end

-- Ardour keeps a VST3 entry's module path (inside the bundle) and a VST2 entry's
-- library path; both start with the installed path.
local function find_plugin_info()
	for p in ARDOUR.LuaAPI.list_plugins():iter() do
		if p.type == plugin_type() and p.name == product
			and string.sub(p.path, 1, #plugin_path) == plugin_path then
			return p
		end
	end
	return nil
end

-- "#N" names the parameter at index N: a format may give several parameters one name (the
-- parametric EQ's VST2 names leave out their section), where the name alone finds the first.
local function find_parameter(plugin)
	local digits = param_name and param_name:match("^#(%d+)$")
	if digits then
		local at = tonumber(digits)
		if at < plugin:parameter_count() and plugin:parameter_is_input(at) then return at end
		return nil
	end
	for i = 0, plugin:parameter_count() - 1 do
		if plugin:parameter_is_input(i) and plugin:parameter_label(i) == param_name then
			return i
		end
	end
	return nil
end

local function list_parameters(proc, plugin)
	local inputs = 0
	for i = 0, plugin:parameter_count() - 1 do
		if plugin:parameter_is_input(i) and plugin:parameter_is_control(i) then
			inputs = inputs + 1
			local pd = ARDOUR.ParameterDescriptor()
			local _, refs = plugin:get_parameter_descriptor(i, pd)
			local d = refs[2]
			local v = ARDOUR.LuaAPI.get_processor_param(proc, i, true)
			emit("PARAM", i, val(d.lower), val(d.upper), val(v), plugin:parameter_label(i))
		end
	end
	return inputs
end

-- Peak level of each output channel in dB, after the signal has settled.
-- The meter's loudest reading over a quarter of a second: the reading of a gated or pulsing
-- signal falls away between its peaks, so a single one would depend on when it was taken.
local function measure(route)
	sleep(settle_s)
	local meter = route:peak_meter()
	local l, r = -math.huge, -math.huge
	for _ = 1, 25 do
		l = math.max(l, meter:meter_level(0, ARDOUR.MeterType.MeterPeak))
		r = math.max(r, meter:meter_level(1, ARDOUR.MeterType.MeterPeak))
		ARDOUR.LuaAPI.usleep(10000)
	end
	return l, r
end

-- The probe on the track, if there is one.
local function find_probe(route)
	local i = 0
	while true do
		local proc = route:nth_plugin(i)
		if proc:isnil() then return nil end
		if proc:name() == probe_name then return proc end
		i = i + 1
	end
end

-- The right channel's lag behind the left in samples, after the signal has settled; nil
-- when the probe saw no crossing since the last measurement.
local function measure_lag(probe)
	local shared = probe:to_insert():plugin(0):to_luaproc():shmem():to_float(0):array()
	shared[2] = 0
	sleep(settle_s)
	if shared[2] < 2 then return nil end
	return shared[1]
end

-- The two values a parameter is set to from its value `before`: an eighth of the way towards
-- each end of its range (so that a value another parameter bounds, such as a higher threshold
-- above a lower one, stays valid: the product clamps it and tells the host), or both ends of a
-- stepped one.
local function sweep_values(d, before)
	if d.toggled or d.enumeration or d.integer_step then
		return { d.lower, d.upper }
	elseif d.logarithmic and d.lower > 0 and before > 0 then
		return { before * (d.lower / before) ^ 0.125, before * (d.upper / before) ^ 0.125 }
	end
	return { before + 0.125 * (d.lower - before), before + 0.125 * (d.upper - before) }
end

-- The inputs named in HC_ORDERED ("|" between names, lowest first): parameters the product
-- keeps in ascending order, each held apart from its neighbours, such as the multiband host's
-- split frequencies. Nil and the reason when a name is not among the inputs.
local function ordered_inputs(plugin)
	local names = os.getenv("HC_ORDERED") or ""
	local found = {}
	for name in names:gmatch("[^|]+") do
		local at
		for i = 0, plugin:parameter_count() - 1 do
			if plugin:parameter_is_input(i) and plugin:parameter_is_control(i)
				and plugin:parameter_label(i) == name then
				at = i
				break
			end
		end
		if not at then return nil, "no parameter named \"" .. name .. "\" to keep in order" end
		found[#found + 1] = at
	end
	return found
end

-- Sets every parameter Ardour lists to two values (sweep_values) and reads each back, as a
-- user or an automation lane would. A VST2 host cannot tell a switch or a choice from a
-- continuous value: a value that comes back as another must then at least take both ends
-- exactly. Parameters kept in order are moved together, their neighbours first: each raised
-- from the highest down and lowered from the lowest up, so none is set beyond a neighbour
-- (which the product would clamp, as it should). Every value is put back afterwards.
local function check_every_parameter(proc, plugin)
	local set_and_read = function(i, label, v, d)
		if not ARDOUR.LuaAPI.set_processor_param(proc, i, v) then
			return false, "Ardour refused " .. label .. " = " .. val(v)
		end
		local back = ARDOUR.LuaAPI.get_processor_param(proc, i, true)
		if not same_in_range(back, v, d) then
			return false, "Ardour set " .. label .. " = " .. val(v) .. " and reads back " .. val(back)
		end
		return true
	end
	local describe = function(i)
		local pd = ARDOUR.ParameterDescriptor()
		local _, refs = plugin:get_parameter_descriptor(i, pd)
		local d = refs[2]
		local label = plugin:parameter_label(i)
		if not (d.lower <= d.upper) then
			return nil, label, label .. " has the range " .. val(d.lower) .. ".." .. val(d.upper)
		end
		return d, label
	end

	local ordered, missing = ordered_inputs(plugin)
	if not ordered then return false, missing end
	local in_order = {}
	for _, i in ipairs(ordered) do in_order[i] = true end

	for i = 0, plugin:parameter_count() - 1 do
		if plugin:parameter_is_input(i) and plugin:parameter_is_control(i) and not in_order[i] then
			local d, label, why = describe(i)
			if not d then return false, why end
			local before = ARDOUR.LuaAPI.get_processor_param(proc, i, true)
			for _, v in ipairs(sweep_values(d, before)) do
				local ok
				ok, why = set_and_read(i, label, v, d)
				if not ok and format == "VST2" then
					ok = set_and_read(i, label, d.lower, d) and set_and_read(i, label, d.upper, d)
				end
				if not ok then return false, why end
			end
			ARDOUR.LuaAPI.set_processor_param(proc, i, before)
		end
	end

	local n = #ordered
	if n == 0 then return true end
	local ds, labels, befores, lows, highs = {}, {}, {}, {}, {}
	for k, i in ipairs(ordered) do
		local d, label, why = describe(i)
		if not d then return false, why end
		ds[k], labels[k] = d, label
		befores[k] = ARDOUR.LuaAPI.get_processor_param(proc, i, true)
		local values = sweep_values(d, befores[k])
		lows[k], highs[k] = values[1], values[2]
	end
	local put_back = function(from, to, step)
		for k = from, to, step do ARDOUR.LuaAPI.set_processor_param(proc, ordered[k], befores[k]) end
	end
	for k = n, 1, -1 do
		local ok, why = set_and_read(ordered[k], labels[k], highs[k], ds[k])
		if not ok then return false, why end
	end
	put_back(1, n, 1)
	for k = 1, n do
		local ok, why = set_and_read(ordered[k], labels[k], lows[k], ds[k])
		if not ok then return false, why end
	end
	put_back(n, 1, -1)
	return true
end

local function start_engine()
	if not AudioEngine:set_backend("None (Dummy)", "", "") then
		emit("RESULT", "FAIL", "Ardour's dummy audio backend is not available")
		quit()
		return false
	end
	return true
end

local function find_insert(route)
	local i = 0
	while true do
		local proc = route:nth_plugin(i)
		if proc:isnil() then return nil end
		local plugin = proc:to_insert():plugin(0)
		if plugin:name() == product and plugin:get_info().type == plugin_type() then
			return proc, plugin
		end
		i = i + 1
	end
end

local function create()
	if not create_session(session_dir, session_name, 48000) then
		return finish(false, "Ardour could not create a session")
	end
	local tracks = Session:new_audio_track(2, 2, nil, 1, track_name,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	if tracks:size() ~= 1 then return finish(false, "Ardour could not add a track") end
	local route = tracks:front()

	local gen = ARDOUR.LuaAPI.new_luaproc(Session, "SinGen")
	if gen:isnil() or route:add_processor_by_index(gen, 0, nil, true) ~= 0 then
		return finish(false, "Ardour's sine generator could not be added")
	end
	ARDOUR.LuaAPI.set_processor_param(gen, 1, signal_db)

	local info = find_plugin_info()
	if not info then
		return finish(false, "Ardour does not list it after scanning (see the scan log)")
	end
	emit("FOUND", info.unique_id, info.path)
	local proc = ARDOUR.LuaAPI.new_plugin(Session, info.unique_id, plugin_type(), "")
	if proc:isnil() then return finish(false, "Ardour could not instantiate it") end
	if route:add_processor_by_index(proc, 1, nil, true) ~= 0 then
		return finish(false, "Ardour could not insert it on a track")
	end
	local plugin = proc:to_insert():plugin(0)
	local probe
	if kind == "level" and sine_hz then
		ARDOUR.LuaAPI.set_processor_param(gen, 0, sine_hz)
	end
	if kind == "lag" then
		ARDOUR.LuaAPI.set_processor_param(gen, 0, lag_sine_hz)
		probe = ARDOUR.LuaAPI.new_luaproc(Session, probe_name)
		if probe:isnil() or route:add_processor_by_index(probe, 2, nil, true) ~= 0 then
			return finish(false, "the lag probe could not be added after it")
		end
	end

	local inputs = list_parameters(proc, plugin)
	emit("PARAMS", inputs)
	if inputs == 0 then return finish(false, "Ardour lists 0 parameters") end
	local index = find_parameter(plugin)
	if not index then
		return finish(false, "no parameter named \"" .. param_name .. "\" among " .. inputs)
	end
	local swept, why = check_every_parameter(proc, plugin)
	if not swept then return finish(false, why) end

	if not ARDOUR.LuaAPI.set_processor_param(proc, index, value_a) then
		return finish(false, "Ardour refused " .. param_name .. " = " .. value_a)
	end
	local al, ar, lag_a
	if kind == "lag" then lag_a = measure_lag(probe) else al, ar = measure(route) end
	if not ARDOUR.LuaAPI.set_processor_param(proc, index, value_b) then
		return finish(false, "Ardour refused " .. param_name .. " = " .. value_b)
	end
	local bl, br, lag_b
	if kind == "lag" then lag_b = measure_lag(probe) else bl, br = measure(route) end

	local saved, effect
	if kind == "lag" then
		emit("LAG", "A", tostring(lag_a), "B", tostring(lag_b))
		if not lag_a or not lag_b then
			return finish(false, "the probe saw no signal after it")
		end
		if math.abs(lag_a - expect_a) > tolerance_lag or math.abs(lag_b - expect_b) > tolerance_lag then
			return finish(false, param_name .. " " .. value_a .. " -> " .. value_b .. " made the right channel lag by "
				.. fmt(lag_a) .. " -> " .. fmt(lag_b) .. " samples, expected " .. fmt(expect_a) .. " -> " .. fmt(expect_b))
		end
		saved = fmt(lag_b)
		effect = "made the right channel lag by " .. fmt(lag_a) .. " -> " .. fmt(lag_b) .. " samples"
	else
		emit("LEVEL", "A", fmt(al), fmt(ar))
		emit("LEVEL", "B", fmt(bl), fmt(br))
		if al < signal_db - 40 or ar < signal_db - 40 then
			return finish(false, "output is silent (" .. fmt(al) .. " / " .. fmt(ar) .. " dB) at "
				.. param_name .. " = " .. value_a)
		end
		local dl, dr = bl - al, br - ar
		if math.abs(dl - expect_a) > tolerance_db or math.abs(dr - expect_a) > tolerance_db then
			return finish(false, param_name .. " " .. value_a .. " -> " .. value_b .. " changed the level by "
				.. fmt(dl) .. " / " .. fmt(dr) .. " dB, expected " .. fmt(expect_a) .. " dB")
		end
		saved = fmt((bl + br) / 2)
		effect = "changed the level by " .. fmt((dl + dr) / 2) .. " dB"
	end
	local readback = ARDOUR.LuaAPI.get_processor_param(proc, index, true)
	if not same_value(readback, value_b) then
		return finish(false, "it reports " .. param_name .. " = " .. val(readback) .. " after "
			.. value_b .. " was set")
	end

	if Session:save_state("", false, false, false, false, false) ~= 0 then
		return finish(false, "Ardour could not save the session")
	end
	emit("SAVED", value_b, saved)
	finish(true, inputs .. " parameters each set and read back; " .. param_name .. " " .. value_a .. " -> "
		.. value_b .. " " .. effect)
end

local function xml_escape(text)
	return (text:gsub("&", "&amp;"):gsub("<", "&lt;"):gsub(">", "&gt;"):gsub('"', "&quot;"))
end

local function pattern_escape(text)
	return (text:gsub("[%^%$%(%)%%%.%[%]%*%+%-%?]", "%%%0"))
end

-- Removes the host's copy of the product's parameter values from the saved session:
-- the values on its controllables and, for VST3, the "Port" values Ardour keeps beside
-- the product's state. The generator on the same track keeps its own.
local function strip_host_values()
	local file = session_dir .. "/" .. session_name .. ".ardour"
	local f = io.open(file, "r")
	if not f then return false end
	local xml = f:read("a")
	f:close()
	local kind = format == "VST3" and "vst3" or "lxvst"
	local from, to = xml:find('<Processor id="%d+" name="' .. pattern_escape(xml_escape(product))
		.. '"[^>]- type="' .. kind .. '"')
	if not from then return false end
	local close = xml:find("</Processor>", to, true)
	if not close then return false end
	local block = xml:sub(from, close - 1)
	local stripped, n = block:gsub('(<Controllable [^>]-) value="[^"]*"([^>]- parameter="%d+")', "%1%2")
	stripped = stripped:gsub('%s*<Port id="%d+" value="[^"]*"/>', "")
	f = io.open(file, "w")
	f:write(xml:sub(1, from - 1), stripped, xml:sub(close))
	f:close()
	return n > 0
end

local function reload()
	if state_only and not strip_host_values() then
		return finish(false, "found no plug-in parameter values in the saved session")
	end
	if not load_session(session_dir, session_name) then
		return finish(false, "Ardour could not load the saved session")
	end
	local route = Session:route_by_name(track_name)
	if route:isnil() then return finish(false, "the track is missing after reload") end
	local proc, plugin = find_insert(route)
	if not proc then return finish(false, "the plug-in is missing after reload") end
	local index = find_parameter(plugin)
	if not index then
		return finish(false, "no parameter named \"" .. param_name .. "\" after reload")
	end
	local value = ARDOUR.LuaAPI.get_processor_param(proc, index, true)
	emit("RESTORED", val(value))
	-- The value the host shows must also be the one the product processes with.
	local heard, effect_ok
	if kind == "lag" then
		local probe = find_probe(route)
		if not probe then return finish(false, "the lag probe is missing after reload") end
		local lag = measure_lag(probe)
		emit("LAG", "R", tostring(lag))
		if not lag then return finish(false, "the probe saw no signal after reload") end
		effect_ok = not saved_measure or math.abs(lag - saved_measure) <= tolerance_lag
		heard = "the right channel lags by " .. fmt(lag) .. " samples (saved " .. fmt(saved_measure or lag) .. ")"
	else
		local l, r = measure(route)
		emit("LEVEL", "R", fmt(l), fmt(r))
		local level = (l + r) / 2
		effect_ok = not saved_measure or math.abs(level - saved_measure) <= tolerance_db
		heard = "the level is " .. fmt(level) .. " dB (saved " .. fmt(saved_measure or level) .. " dB)"
	end
	local value_ok = same_value(value, value_b)
	local shown = "Ardour shows " .. param_name .. " = " .. val(value) .. " (saved " .. val(value_b) .. ")"
	if not value_ok and effect_ok then
		return finish(false, shown .. " while the product processes the saved value: " .. heard)
	elseif value_ok and not effect_ok then
		return finish(false, "Ardour shows " .. param_name .. " as saved but " .. heard)
	elseif not value_ok then
		return finish(false, shown .. " and " .. heard)
	end
	finish(true, param_name .. " = " .. val(value) .. " survived reload")
end

-- The product's saved state in the session file: the file's text, and where the content of
-- the product's <chunk> begins and ends; nil when there is none. A VST2 chunk carries the
-- program number as an attribute (<chunk program="0">), a VST3 one none.
local function find_chunk()
	local file = session_dir .. "/" .. session_name .. ".ardour"
	local f = io.open(file, "r")
	if not f then return nil end
	local xml = f:read("a")
	f:close()
	local kind = format == "VST3" and "vst3" or "lxvst"
	local _, to = xml:find('<Processor id="%d+" name="' .. pattern_escape(xml_escape(product))
		.. '"[^>]- type="' .. kind .. '"')
	if not to then return nil end
	local close = xml:find("</Processor>", to, true)
	local _, open = xml:find("<chunk%f[%s>][^>]*>", to)
	if not close or not open or open > close then return nil end
	local finish_at = xml:find("</chunk>", open, true)
	if not finish_at or finish_at > close then return nil end
	return xml, open + 1, finish_at - 1, file
end

-- The module-chain check: the build's state of a chain (HC_CHAIN_STATE, base64) takes the place
-- of the product's saved state, when given; the session loads in this process, the level is
-- measured against the fresh product's (HC_FRESH_LEVEL) and the session saved again, its
-- product state copied to HC_CHUNK_OUT for the next round to compare.
local function chain()
	local state = os.getenv("HC_CHAIN_STATE") or ""
	local fresh = tonumber(os.getenv("HC_FRESH_LEVEL") or "")
	local out = os.getenv("HC_CHUNK_OUT")
	if not fresh or not out then return finish(false, "the chain check needs HC_FRESH_LEVEL and HC_CHUNK_OUT") end
	if state ~= "" then
		local xml, from, to, file = find_chunk()
		if not xml then return finish(false, "found no saved state of the product in the session") end
		local f = io.open(file, "w")
		f:write(xml:sub(1, from - 1), state, xml:sub(to + 1))
		f:close()
	end
	if not load_session(session_dir, session_name) then
		return finish(false, "Ardour could not load the saved session")
	end
	local route = Session:route_by_name(track_name)
	if route:isnil() then return finish(false, "the track is missing after reload") end
	if not find_insert(route) then return finish(false, "the plug-in is missing after reload") end
	local l, r = measure(route)
	emit("LEVEL", "R", fmt(l), fmt(r))
	local change = (l + r) / 2 - fresh
	if math.abs(change - expect_a) > tolerance_db then
		return finish(false, "with the chain the level moved by " .. fmt(change) .. " dB, expected "
			.. fmt(expect_a) .. " dB")
	end
	if Session:save_state("", false, false, false, false, false) ~= 0 then
		return finish(false, "Ardour could not save the session")
	end
	local xml, from, to = find_chunk()
	if not xml then return finish(false, "Ardour saved no state of the product") end
	local f = io.open(out, "w")
	f:write(xml:sub(from, to))
	f:close()
	finish(true, "with the chain the level moved by " .. fmt(change) .. " dB")
end

-- Look-ahead's latency at the session's rate: 5 ms.
local function lookahead_latency(rate) return math.floor(rate * 0.005) end

-- One channel of a region's samples, from its start.
local function region_samples(region, n)
	local rd = region:to_audioregion():to_readable()
	local mem = ARDOUR.DSP.DspShm(n)
	local got = rd:read(mem:to_float(0), 0, n, 0)
	local a = mem:to_float(0):array()
	local t = {}
	for i = 1, got do t[i] = a[i] end
	return t, got
end

-- The shift s (wet[i] == dry[i - s]) that makes the bounce match the dry signal, if any.
local function find_shift(dry, wet, from, count, max_shift)
	for s = -max_shift, max_shift do
		local ok = true
		for i = from, from + count - 1 do
			if math.abs(wet[i] - dry[i - s]) > 1e-5 then ok = false break end
		end
		if ok then return s end
	end
	return nil
end

-- "latency" mode, the gate only: Look-ahead switched off and on while the track plays a
-- bounced noise region, with no editor open. Ardour must compensate the new latency (0 or
-- 5 ms) within a block or two, and a bounce through the gate must line up with the region
-- to the sample. Ardour 7 also re-reads the latency when it bounces, so the bounce lines
-- up either way; what the user hears while playing is the compensated latency.
local function latency()
	if not create_session(session_dir, session_name or "latency", 48000) then
		return finish(false, "Ardour could not create a session")
	end
	local rate = Session:nominal_sample_rate()
	local block = Session:get_block_size()
	local length = 4 * rate

	-- The dry signal: a noise generator bounced into a region on a track of its own.
	-- The lists are kept: front() refers into them.
	local sources = Session:new_audio_track(2, 2, nil, 1, "Dry", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true)
	if sources:size() ~= 1 then return finish(false, "Ardour could not add a track") end
	local src = sources:front()
	local noise = ARDOUR.LuaAPI.new_luaproc(Session, "ACE Noise")
	if noise:isnil() or src:add_processor_by_index(noise, 0, nil, true) ~= 0 then
		return finish(false, "Ardour's noise generator could not be added")
	end
	local dry_region = src:to_track():bounce_range(0, length, ARDOUR.InterThreadInfo(),
		src:main_outs(), false, "dry")
	if dry_region:isnil() then return finish(false, "Ardour could not bounce the dry signal") end
	src:remove_processor(noise, nil, true)

	-- The gate on a track playing that region, Range 0 so that it passes the signal whole.
	local tracks = Session:new_audio_track(2, 2, nil, 1, "Gate", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true)
	if tracks:size() ~= 1 then return finish(false, "Ardour could not add a track") end
	local route = tracks:front()
	local track = route:to_track()
	track:playlist():add_region(dry_region, Temporal.timepos_t(0), 1, false, 0, 0, false)
	local info = find_plugin_info()
	if not info then return finish(false, "Ardour does not list it after scanning") end
	local proc = ARDOUR.LuaAPI.new_plugin(Session, info.unique_id, plugin_type(), "")
	if proc:isnil() or route:add_processor_by_index(proc, 0, nil, true) ~= 0 then
		return finish(false, "Ardour could not insert it on a track")
	end
	local plugin = proc:to_insert():plugin(0)
	local lookahead, range
	for i = 0, plugin:parameter_count() - 1 do
		if plugin:parameter_label(i) == "Look-ahead" then lookahead = i end
		if plugin:parameter_label(i) == "Range" then range = i end
	end
	if not lookahead or not range then return finish(false, "no Look-ahead or Range parameter") end
	ARDOUR.LuaAPI.set_processor_param(proc, range, 0)
	local dry = region_samples(dry_region, length)

	local reports = {}
	for _, on in ipairs({ false, true, false, true }) do
		local expected = on and lookahead_latency(rate) or 0
		Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
		ARDOUR.LuaAPI.usleep(300000)
		if proc:signal_latency() == expected then
			return finish(false, "Look-ahead is already " .. tostring(on))
		end
		-- Switched while playing: how many blocks until Ardour compensates the new latency.
		local at = Session:transport_sample()
		ARDOUR.LuaAPI.set_processor_param(proc, lookahead, on and 1 or 0)
		local seen
		for _ = 1, 1000 do
			if proc:signal_latency() == expected then seen = Session:transport_sample() break end
			ARDOUR.LuaAPI.usleep(1000)
		end
		if not seen then
			return finish(false, "Look-ahead " .. (on and "on" or "off") .. ": Ardour still compensates "
				.. proc:signal_latency() .. " samples after 1 s, expected " .. expected)
		end
		local blocks = (seen - at) // block
		emit("SWITCH", on and "on" or "off", "latency", proc:signal_latency(), "blocks", blocks)
		if blocks > 2 then
			return finish(false, "Look-ahead " .. (on and "on" or "off") .. ": Ardour compensated "
				.. expected .. " samples only " .. blocks .. " blocks later")
		end
		Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
		for _ = 1, 200 do
			if not Session:transport_rolling() and route:signal_latency() == expected then break end
			ARDOUR.LuaAPI.usleep(10000)
		end
		if route:signal_latency() ~= expected then
			return finish(false, "Look-ahead " .. (on and "on" or "off") .. ": the track's latency stays at "
				.. route:signal_latency() .. " samples, expected " .. expected)
		end

		-- A bounce through the gate must line up with the dry signal.
		local wet_region = track:bounce_range(0, length, ARDOUR.InterThreadInfo(), route:main_outs(), false,
			"wet")
		if wet_region:isnil() then return finish(false, "Ardour could not bounce the gate") end
		local wet = region_samples(wet_region, length)
		local shift = find_shift(dry, wet, rate, 4096, 2 * lookahead_latency(rate))
		emit("BOUNCE", on and "on" or "off", "shift", tostring(shift))
		if shift ~= 0 then
			return finish(false, "Look-ahead " .. (on and "on" or "off") .. ": the bounce is "
				.. (shift and (shift .. " samples") or "not") .. " off the dry signal")
		end
		reports[#reports + 1] = (on and "on " or "off ") .. expected .. " after " .. blocks .. " block(s)"
	end
	finish(true, "Ardour followed Look-ahead (" .. table.concat(reports, ", ")
		.. "); every bounce lines up with the dry signal")
end

if not start_engine() then return end
if mode == "create" then
	create()
elseif mode == "reload" then
	reload()
elseif mode == "latency" then
	latency()
elseif mode == "chain" then
	chain()
else
	emit("RESULT", "FAIL", "unknown mode " .. tostring(mode))
	quit()
end
