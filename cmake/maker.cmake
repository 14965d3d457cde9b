# The maker's endpoints: build settings, never literals in the code.
set(PVB_VENDOR_URL "https://www.pellionlab.com/pellionvb" CACHE STRING "The maker's web address in the factory information")
set(PVB_VENDOR_EMAIL "support@pellionlab.com" CACHE STRING "The maker's contact address in the factory information")
set(PVB_UPDATE_SERVICE_HOST "updates.pellionlab.com" CACHE STRING "Host name of the maker's version service")
set(PVB_PRODUCT_PAGE_URL "https://www.pellionlab.com/pellionvb" CACHE STRING "The product's web page, the fallback release link")
