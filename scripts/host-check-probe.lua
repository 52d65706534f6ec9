-- A stereo pass-through that scripts/host-check.sh puts after the product, in Ardour's
-- own Lua DSP, to check products whose effect is a time, not a level: it measures how many
-- samples the right channel lags the left, from the rising zero crossings of a steady sine
-- (to a fraction of a sample; the lag must be shorter than the sine's period). Its shared
-- memory holds the lag last measured and how many crossings of the right channel measured it.
ardour {
	["type"]    = "dsp",
	name        = "Corvid Host Check Probe",
	category    = "Utility",
	license     = "MIT",
	author      = "Corvid",
	description = [[Measures the lag of the right channel behind the left.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_init (rate)
	self:shmem():allocate(2)
	self:shmem():clear()
end

local now = 0           -- samples since the start, of the block's first sample
local previous = { 0, 0 }
local left_rise = nil   -- time of the left channel's last rising crossing

-- Time of a rising zero crossing between the sample before (value a) and sample i (value b).
local function crossing (i, a, b)
	return now + i - 1 + a / (a - b)
end

function dsp_run (ins, outs, n_samples)
	local left = ins[1]:array()
	local right = ins[2]:array()
	local shared = self:shmem():to_float(0):array()
	local pl, pr = previous[1], previous[2]
	for i = 1, n_samples do
		local l, r = left[i], right[i]
		if pl < 0 and l >= 0 then
			left_rise = crossing(i, pl, l)
		end
		if pr < 0 and r >= 0 and left_rise then
			shared[1] = crossing(i, pr, r) - left_rise
			shared[2] = shared[2] + 1
		end
		pl, pr = l, r
	end
	previous[1], previous[2] = pl, pr
	now = now + n_samples
	for c = 1, 2 do
		if not ins[c]:sameinstance(outs[c]) then
			ARDOUR.DSP.copy_vector(outs[c], ins[c], n_samples)
		end
	end
end
