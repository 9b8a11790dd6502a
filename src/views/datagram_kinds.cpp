// placeholder until the kinds land
