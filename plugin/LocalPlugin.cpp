// The plug-in's channel handler lands here.
